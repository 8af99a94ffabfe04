#include <gtest/gtest.h>

#include <random>

#include "integration/manifest_tool/tool_fixture.h"
#include "published/fetch_manifest.h"
#include "sync/verify_files.h"

namespace drovanta {
namespace {

using testing::ScratchDir;

// A few hundred files of random sizes (empty ones among them) in nested folders, some names with
// blanks and characters beyond ASCII: the launcher's own reader takes the built manifest, and its
// own verification finds every file valid.
TEST(ManifestRoundTrip, TheLauncherReadsTheManifestAndFindsEveryFileValid) {
  ScratchDir dir;
  std::mt19937 random(20261217);
  const std::vector<std::string> folders = {
      "", "data/", "data/textures/", "ui/ä ö/", "日本/深い/フォルダ/", "sound/music loops/"};
  constexpr std::size_t kFiles = 300;
  std::uint64_t total_size = 0;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string folder = folders[random() % folders.size()];
    const std::size_t size = i % 10 == 0 ? 0 : random() % (i % 7 == 0 ? 300000 : 3000);
    dir.write("game/" + folder + "file " + std::to_string(i) + (i % 3 ? ".bin" : ".тре"),
              testing::pseudo_random_bytes(size, unsigned(i)));
    total_size += size;
  }
  const auto output = dir / "required-files.json";
  const auto built = testing::build_manifest(dir / "game", "https://files.example.org/g", output);
  ASSERT_EQ(built.status, 0) << built.err;

  auto manifest = read_manifest_text(testing::read_file(output));
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  ASSERT_EQ(manifest->size(), kFiles);
  std::uint64_t listed_size = 0;
  for (const auto& entry : *manifest) listed_size += entry.size;
  EXPECT_EQ(listed_size, total_size);
  EXPECT_TRUE(
      std::is_sorted(manifest->begin(), manifest->end(),
                     [](const FileManifest& a, const FileManifest& b) { return a.name < b.name; }));

  const auto statuses = verify_files(utf8_from_path(dir / "game"), *manifest);
  ASSERT_EQ(statuses.size(), kFiles);
  for (const auto& status : statuses) {
    EXPECT_TRUE(status.exists && status.valid) << status.name;
  }
  EXPECT_EQ(testing::check_manifest(output, dir / "game").status, 0);
}

}  // namespace
}  // namespace drovanta
