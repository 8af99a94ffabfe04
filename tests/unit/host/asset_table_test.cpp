/*
 * Exercises AssetTable over a small set of brotli-compressed files built in memory. StoredFiles
 * compresses and owns the bytes, and table() hands out StoredAsset rows pointing into it, so the
 * fixture keeps both for the length of a test. The tests send request paths and check which stored
 * file answers, its content type, its decompressed body, and the error when nothing can be served.
 */
#include "host/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drovanta {
namespace {

// A small stored table, compressed the way the build compresses the page.
class StoredFiles {
 public:
  void add(std::string path, std::string plain) {
    // size goes in as the buffer's capacity and comes back as the compressed length, which then
    // trims the buffer.
    std::vector<unsigned char> packed(BrotliEncoderMaxCompressedSize(plain.size()) + 64);
    size_t size = packed.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          plain.size(), reinterpret_cast<const uint8_t*>(plain.data()), &size,
                          packed.data());
    packed.resize(size);
    files_.push_back({std::move(path), std::move(packed), plain.size()});
  }
  // The rows hold raw pointers into files_. A later add could reallocate the vector and move the
  // path strings, so call this after the last add.
  std::vector<StoredAsset> table() const {
    std::vector<StoredAsset> assets;
    for (const auto& f : files_)
      assets.push_back({f.path.c_str(), f.packed.data(), f.packed.size(), f.plain_size});
    return assets;
  }

 private:
  struct File {
    std::string path;
    std::vector<unsigned char> packed;
    size_t plain_size;
  };
  std::vector<File> files_;
};

// The length is explicit because the literal holds NUL bytes; without it the string would stop
// after 8 bytes.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

class AssetTableTest : public ::testing::Test {
 protected:
  AssetTableTest() {
    // This entry stays first: a later test drops the first row to get a table without an entry
    // document.
    files_.add("/index.html", "<!doctype html><title>entry</title>");
    files_.add("/assets/index-abc123.js", "console.log('page');");
    files_.add("/assets/index-abc123.css", "body{}");
    files_.add("/assets/module.mjs", "export {};");
    files_.add("/icon.svg", "<svg/>");
    files_.add("/background.png", kPng);
    files_.add("/docs/index.html", "<p>docs</p>");
    files_.add("/page.html", "<p>page</p>");
    files_.add("/with space.txt", "spaced");
    files_.add("/data.json", "{}");
    stored_ = files_.table();
  }

  // Declared before stored_, whose rows point into it, so it is filled first and destroyed last.
  StoredFiles files_;
  std::vector<StoredAsset> stored_;
};

TEST_F(AssetTableTest, LookupOrderAndFallbacks) {
  AssetTable table(stored_);
  struct Case {
    const char* request;
    const char* served;
  };
  // served->path names the stored file that was chosen, not the request. A path that matches
  // nothing falls back to the entry document instead of failing.
  for (const Case& c : {
           Case{"/", "/index.html"},
           Case{"", "/index.html"},
           Case{"/index", "/index.html"},  // through the .html rule
           Case{"/index.html", "/index.html"},
           Case{"/assets/index-abc123.js", "/assets/index-abc123.js"},
           Case{"/assets/index-abc123.js/", "/assets/index-abc123.js"},  // one trailing / dropped
           Case{"/page", "/page.html"},
           Case{"/docs", "/docs/index.html"},
           Case{"/docs/", "/docs/index.html"},
           Case{"/with%20space.txt", "/with space.txt"},  // percent-decoded
           Case{"/missing.js", "/index.html"},
           Case{"/deep/unknown/route", "/index.html"},
       }) {
    auto served = table.serve(c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
  }
}

TEST_F(AssetTableTest, ContentTypesByExtensionElseByContent) {
  AssetTable table(stored_);
  struct Case {
    const char* request;
    const char* type;
  };
  for (const Case& c : {
           Case{"/", "text/html"},
           Case{"/assets/index-abc123.js", "text/javascript"},
           Case{"/assets/module.mjs", "text/javascript"},
           Case{"/assets/index-abc123.css", "text/css"},
           Case{"/icon.svg", "image/svg+xml"},
           Case{"/background.png", "image/png"},  // not mapped by extension: sniffed
           Case{"/data.json", "application/json"},
           Case{"/with%20space.txt", "text/plain"},
       }) {
    auto served = table.serve(c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
  }
  // Neither the extension nor the content is recognised, so the generic binary type is the answer
  // even though the bytes are readable text.
  EXPECT_EQ(content_type_for("/blob.bin", "plain bytes"), "application/octet-stream");
}

TEST_F(AssetTableTest, ServesThePlainBytes) {
  AssetTable table(stored_);
  auto served = table.serve("/background.png");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, kPng);
}

TEST_F(AssetTableTest, ATableWithoutEntryDocumentOrWithDamagedDataFails) {
  // A miss normally falls back to /index.html; with that row gone the request has nothing left to
  // land on.
  std::vector<StoredAsset> no_entry(stored_.begin() + 1, stored_.end());
  EXPECT_FALSE(AssetTable(no_entry).serve("/nothing"));

  // Four bytes that claim to unpack to 100. The damage must surface as an error that mentions
  // decompression, not as an empty or partial body.
  const unsigned char garbage[] = {1, 2, 3, 4};
  std::vector<StoredAsset> damaged{{"/index.html", garbage, sizeof garbage, 100}};
  auto served = AssetTable(damaged).serve("/");
  ASSERT_FALSE(served);
  EXPECT_NE(served.error().find("decompress"), std::string::npos);
}

}  // namespace
}  // namespace drovanta
