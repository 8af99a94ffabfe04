/*
 * Compares the page files embedded in the program with the page build directory on disk, then
 * checks the responses made from them. The first test goes from disk to table: it looks up each
 * built file by URL path, decompresses the stored bytes and compares them with the file. The
 * second asks the table for finished responses and looks at their bodies and content types.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "host/asset_table.h"
#include "test_paths.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the page build is in the program, and comes back byte for byte.
TEST(EmbeddedAssets, EveryPageFileRoundTripsThroughCompression) {
  const fs::path page_build = DROVANTA_TEST_PAGE_DIST;
  AssetTable table(embedded_assets());
  std::set<std::string> built;
  for (const auto& entry : fs::recursive_directory_iterator(page_build)) {
    if (!entry.is_regular_file()) continue;
    std::string path = "/";
    // generic_string() puts forward slashes on Windows too, so a file js/app.js in the build is
    // looked up as "/js/app.js".
    path += fs::relative(entry.path(), page_build).generic_string();
    built.insert(path);
    const StoredAsset* stored = table.find(path);
    ASSERT_NE(stored, nullptr) << path;
    // Small or dense files can grow when compressed, so up to 63 extra bytes pass: a 10-byte file
    // may take 73.
    EXPECT_LT(stored->size, stored->plain_size + 64) << path;
    auto plain = brotli_decompress(stored->data, stored->size, stored->plain_size);
    ASSERT_TRUE(plain) << path;
    EXPECT_EQ(*plain, read_file(entry.path())) << path;
  }
  auto paths = table.paths();
  // The loop finds built files the table lacks; comparing the sets also finds table entries that
  // no built file stands behind.
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), built);
}

TEST(EmbeddedAssets, TheRealPageIsServedWithItsTypes) {
  AssetTable table(embedded_assets());
  auto entry = table.serve("/");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->content_type, "text/html");
  EXPECT_NE(entry->body.find("<div id=\"root\">"), std::string::npos);
  auto background = table.serve("/background.png");
  ASSERT_TRUE(background);
  EXPECT_EQ(background->path, "/background.png");
  EXPECT_EQ(background->content_type, "image/png");
  for (const auto& path : table.paths()) {
    if (!path.ends_with(".js") && !path.ends_with(".css")) continue;
    auto served = table.serve(path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->content_type, path.ends_with(".js") ? "text/javascript" : "text/css");
  }
}

}  // namespace
}  // namespace drovanta
