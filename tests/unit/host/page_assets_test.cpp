/*
 * Tests respond_to_page_request, which turns a full URI into a status, a content type and a body.
 * A URI outside the page's origin yields no response; otherwise its path is looked up in an
 * AssetTable, giving 200 with a file or 404 with the table's error. The fixture writes its brotli
 * streams by hand and keeps them in files_, while stored_ holds the rows that point into them.
 */
#include "host/page_assets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drovanta {
namespace {

constexpr PageOrigin kOrigin("http://drovanta.localhost");

// One stored file: its bytes as a brotli stream of a single uncompressed meta-block (which any
// decoder reads), so the fixture needs no encoder.
struct StoredFile {
  std::string path;
  std::vector<unsigned char> stream;
  std::size_t plain_size;

  // plain must not be empty: its length is stored minus one, so a size of 0 would wrap around.
  StoredFile(std::string file_path, const std::string& plain)
      : path(std::move(file_path)), plain_size(plain.size()) {
    // For "<svg/>", 6 bytes, m is 5 and the header is 0x50 0x00 0x10. Fields fill each byte from
    // its lowest bit, so the low four bits of m sit above four zero header bits, and 0x10 in the
    // third byte is the uncompressed flag.
    const std::size_t m = plain.size() - 1;  // 1 to 65536 bytes
    // WBITS=0 (16), ISLAST=0, MNIBBLES=0 (4), MLEN-1 in 16 bits, ISUNCOMPRESSED=1, pad; the
    // bytes; then ISLAST=1, ISLASTEMPTY=1.
    std::string bytes{static_cast<char>((m & 0xF) << 4), static_cast<char>((m >> 4) & 0xFF),
                      static_cast<char>(((m >> 12) & 0xF) | 0x10)};
    bytes += plain;
    // This closing byte is a meta-block of its own; without it a decoder would still be waiting
    // for more input.
    bytes += '\x03';
    stream.assign(bytes.begin(), bytes.end());
  }
};

class PageAssetsTest : public ::testing::Test {
 protected:
  PageAssetsTest()
      : files_{{"/index.html", "<!doctype html><title>entry</title>"},
               {"/assets/index-abc123.js", "console.log('page');"},
               {"/assets/index-abc123.css", "body{}"},
               {"/icon.svg", "<svg/>"},
               {"/background.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
               {"/with space.txt", "spaced"}} {
    // Pointers are taken once files_ is complete. It must not grow afterwards, or stored_ would
    // point at freed memory.
    for (const auto& f : files_) {
      stored_.push_back({f.path.c_str(), f.stream.data(), f.stream.size(), f.plain_size});
    }
  }

  // An empty optional means that the URI does not belong to the page; a failed lookup still gives
  // a response.
  std::optional<AssetResponse> request(const std::string& uri) {
    return respond_to_page_request(AssetTable(stored_), kOrigin, uri);
  }

  std::vector<StoredFile> files_;
  std::vector<StoredAsset> stored_;
};

TEST_F(PageAssetsTest, RequestsToTheOriginAreAnsweredFromTheTable) {
  struct Case {
    const char* uri;
    const char* body;
    const char* type;
  };
  // Scheme and host match in any letter case, and a URI with no path counts as the root.
  // "/icon.svg?v=3" is looked up as "/icon.svg".
  for (const Case& c : {
           Case{"http://drovanta.localhost/", "<!doctype html><title>entry</title>", "text/html"},
           Case{"http://drovanta.localhost", "<!doctype html><title>entry</title>", "text/html"},
           Case{"http://drovanta.localhost/index.html", "<!doctype html><title>entry</title>",
                "text/html"},
           Case{"http://drovanta.localhost/assets/index-abc123.js", "console.log('page');",
                "text/javascript"},
           Case{"http://drovanta.localhost/assets/index-abc123.css", "body{}", "text/css"},
           Case{"http://drovanta.localhost/icon.svg", "<svg/>", "image/svg+xml"},
           Case{"HTTP://Drovanta.LocalHost/icon.svg", "<svg/>", "image/svg+xml"},
           // query and fragment are not part of the file's name
           Case{"http://drovanta.localhost/icon.svg?v=3", "<svg/>", "image/svg+xml"},
           Case{"http://drovanta.localhost/icon.svg#top", "<svg/>", "image/svg+xml"},
           Case{"http://drovanta.localhost/?page=2", "<!doctype html><title>entry</title>",
                "text/html"},
           Case{"http://drovanta.localhost/with%20space.txt", "spaced", "text/plain"},
       }) {
    auto response = request(c.uri);
    ASSERT_TRUE(response) << c.uri;
    EXPECT_EQ(response->status, 200) << c.uri;
    EXPECT_EQ(response->reason, "OK") << c.uri;
    EXPECT_EQ(response->body, c.body) << c.uri;
    EXPECT_EQ(response->content_type, c.type) << c.uri;
  }
}

TEST_F(PageAssetsTest, AFileWithoutAKnownExtensionIsTypedByItsContent) {
  auto response = request("http://drovanta.localhost/background.png");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->content_type, "image/png");
  // The explicit 16 keeps the NUL bytes in the comparison, so the whole body is checked and not
  // just the part before the first zero.
  EXPECT_EQ(response->body, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
}

TEST_F(PageAssetsTest, UnknownPathsAndEscapeAttemptsGetTheEntryDocument) {
  // %2e stands for "." and %2F for "/", so the last case decodes to /assets/../../secret. None of
  // these is the name of a stored file, so each gets the entry document with status 200, just like
  // an unknown route.
  for (const char* uri : {
           "http://drovanta.localhost/missing.js",
           "http://drovanta.localhost/deep/unknown/route",
           "http://drovanta.localhost/../index.html",
           "http://drovanta.localhost/%2e%2e/%2e%2e/windows/win.ini",
           "http://drovanta.localhost/assets/..%2F..%2Fsecret",
       }) {
    auto response = request(uri);
    ASSERT_TRUE(response) << uri;
    EXPECT_EQ(response->status, 200) << uri;
    EXPECT_EQ(response->body, "<!doctype html><title>entry</title>") << uri;
  }
}

TEST_F(PageAssetsTest, ATableThatCannotAnswerGives404WithItsMessage) {
  // Dropping the first row removes /index.html, the target of the fallback, which is what makes
  // the lookup fail.
  std::vector<StoredAsset> without_entry(stored_.begin() + 1, stored_.end());
  const AssetTable table(without_entry);
  auto response = respond_to_page_request(table, kOrigin, "http://drovanta.localhost/nothing");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->reason, "Not Found");
  // Compared with the table's own error, so the wording can change without touching this test.
  EXPECT_EQ(response->body, table.serve("/nothing").error());
  EXPECT_FALSE(response->body.empty());
}

TEST_F(PageAssetsTest, OtherOriginsAreLeftToTheWebView) {
  // Sharing the origin's opening characters is not enough: "localhost.example.com" continues the
  // host name and ":8080" names another port. The match has to end where the host ends.
  for (const char* uri : {
           "https://drovanta.localhost/",  // another scheme is another origin
           "http://drovanta.localhost.example.com/",
           "http://drovanta.localhost:8080/",
           "http://example.com/index.html",
           "file:///C:/Windows/win.ini",
           "",
       }) {
    EXPECT_FALSE(request(uri)) << uri;
    EXPECT_FALSE(kOrigin.contains(uri)) << uri;
  }
  EXPECT_TRUE(kOrigin.contains("http://drovanta.localhost/index.html"));
  // uri_of goes the other way, joining the origin and a path that starts with a slash.
  EXPECT_EQ(kOrigin.uri_of("/index.html"), "http://drovanta.localhost/index.html");
}

}  // namespace
}  // namespace drovanta
