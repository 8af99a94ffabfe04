/*
 * Checks the MD5 of files on disk against published digests, against the test support's own MD5 of
 * the same content, and against the error text expected when a file can't be read. Each test works
 * in its own scratch directory, whose name is not ASCII, so opening such paths is covered as well.
 */
#include "digest/file_md5.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/windows/wide_text.h"
#endif
#include "support/md5.h"
#include "support/scratch_dir.h"

namespace drovanta {
namespace {

using testing::md5_hex;
using testing::ScratchDir;

TEST(FileMd5, KnownDigests) {
  ScratchDir dir;
  struct Case {
    std::string content;
    std::string digest;
  };
  for (const Case& c :
       {Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
        Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
        Case{"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"}}) {
    auto digest = file_md5(dir.write("file", c.content));
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, c.digest) << "content: " << c.content;
  }
}

TEST(FileMd5, FileLargerThanTheBufferMatchesTheWholeContentDigest) {
  ScratchDir dir;
  // One length is exactly 1 MiB; the other, 3,145,745 bytes, leaves 17 bytes after three whole
  // MiB, so a short last read must be hashed too. The length is also the seed, which gives each
  // size different content.
  for (std::size_t length : {std::size_t{1} << 20, (std::size_t{3} << 20) + 17}) {
    const std::string content = testing::pseudo_random_bytes(length, static_cast<unsigned>(length));
    auto digest = file_md5(dir.write("big.bin", content));
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, md5_hex(content)) << "length " << length;
  }
}

TEST(FileMd5, TheListenerHearsTheWholeContentInOrder) {
  ScratchDir dir;
  const std::string content = testing::pseudo_random_bytes((std::size_t{3} << 20) + 17, 9);
  std::string heard;
  auto digest =
      file_md5(dir.write("big.bin", content), [&](std::string_view piece) { heard.append(piece); });
  ASSERT_TRUE(digest) << digest.error();
  EXPECT_EQ(heard, content);
}

TEST(FileMd5, ReportsTheOperatingSystemsError) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::filesystem::path path;
    std::string error;
  };
#ifdef _WIN32
  // The system's own texts (wine words them differently from Windows).
  const std::string missing_file = windows::system_error_text(ERROR_FILE_NOT_FOUND);
  // Windows tells a missing file from a missing folder on the way to it; elsewhere both give the
  // same text.
  const std::string missing_folder = windows::system_error_text(ERROR_PATH_NOT_FOUND);
#else
  const std::string missing_file = "No such file or directory", missing_folder = missing_file;
#endif
  // The folder case expects the same words on every platform, unlike the two missing paths.
  for (const Case& c :
       {Case{dir / "missing.bin", missing_file}, Case{dir / "folder", "Is a directory"},
        Case{dir / "missing-dir" / "file", missing_folder}}) {
    auto digest = file_md5(c.path);
    ASSERT_FALSE(digest) << c.path;
    EXPECT_EQ(digest.error(), c.error) << c.path;
  }
}

}  // namespace
}  // namespace drovanta
