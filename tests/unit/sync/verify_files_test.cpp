/*
 * Checks verify_files, which compares an installation directory with a manifest and returns one
 * FileStatus per entry, in manifest order. The first test places an object for each table row and
 * builds the manifest from the same rows, so statuses and rows match by index. The call must only
 * look: it prints nothing and leaves the disk as it was.
 */
#include "sync/verify_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/capture_diag.h"
#include "unit/sync/sync_cases.h"

namespace drovanta {
namespace {

using testing::OnDisk;

TEST(VerifyFiles, OneStatusPerEntryInManifestOrder) {
  struct Case {
    std::string name;
    OnDisk on_disk;
    std::string md5;
    bool exists;
    bool valid;
  };
  // White space around a digest is not ignored here, unlike in check_file, so blanks.bin is
  // invalid; letter case still does not matter.
  const std::vector<Case> cases = {
      {"valid.bin", OnDisk::Abc, testing::kAbcMd5, true, true},
      {"upper.bin", OnDisk::Abc, testing::kAbcMd5Upper, true, true},
      {"wrong.bin", OnDisk::Abc, testing::kOtherMd5, true, false},
      {"missing.bin", OnDisk::Nothing, testing::kAbcMd5, false, false},
      {"folder.bin", OnDisk::Directory, testing::kAbcMd5, true, false},
      {"unreadable.bin", OnDisk::Unreadable, testing::kAbcMd5, true, false},
      {"blanks.bin", OnDisk::Abc, std::string(" ") + testing::kAbcMd5 + "\t", true, false},
      {"sub\\dir/nested.bin", OnDisk::Nothing, testing::kAbcMd5, false, false},
      {"sub/dir/nested2.bin", OnDisk::Abc, testing::kAbcMd5, true, true},
      {"sub\\dir\\nested3.bin", OnDisk::Abc, testing::kAbcMd5, true, true},
  };
  testing::ScratchDir dir;
  Manifest manifest;
  for (const Case& c : cases) {
    std::string on_disk_name = c.name;
    // A backslash is an ordinary file name character outside Windows, so the object is placed with
    // slashes while the manifest keeps the name as given.
    std::replace(on_disk_name.begin(), on_disk_name.end(), '\\', '/');
    testing::place(dir, on_disk_name, c.on_disk);
    manifest.push_back({c.name, "http://unused/" + c.name, c.md5, 3});
  }
  testing::CaptureDiag diag;

  const auto statuses = verify_files(dir.utf8(), manifest);

  ASSERT_EQ(statuses.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // needs_download is expected to be the opposite of valid, whether the file is missing, wrong
    // or unreadable.
    EXPECT_EQ(statuses[i],
              (FileStatus{cases[i].name, cases[i].exists, cases[i].valid, !cases[i].valid}))
        << cases[i].name;
  }
  EXPECT_TRUE(diag.out().empty());
  EXPECT_TRUE(diag.err().empty());
  EXPECT_EQ(testing::read_file(dir / "wrong.bin"), "abc");  // nothing changes on disk
}

TEST(VerifyFiles, MissingInstallDirectoryAndEmptyManifest) {
  testing::ScratchDir dir;
  EXPECT_TRUE(verify_files(dir.utf8(), {}).empty());
  const auto statuses =
      verify_files(utf8_from_path(dir / "not-there"), {{"a.bin", "u", testing::kAbcMd5, 1}});
  EXPECT_EQ(statuses, (std::vector<FileStatus>{{"a.bin", false, false, true}}));
  // Looking into a missing directory must not create it.
  EXPECT_FALSE(std::filesystem::exists(dir / "not-there"));
}

TEST(VerifyFiles, JsonKeysInFieldOrder) {
  // Compares the dumped text rather than Json values, so the order of the keys counts.
  EXPECT_EQ(to_json(FileStatus{"a.bin", true, false, true}).dump(),
            R"({"name":"a.bin","exists":true,"valid":false,"needs_download":true})");
}

}  // namespace
}  // namespace drovanta
