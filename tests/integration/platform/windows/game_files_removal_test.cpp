// What only Windows can show of removing game files and of the running launcher's mark.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "common/utf8_path.h"
#include "platform/windows/running_mark.h"
#include "support/scratch_dir.h"
#include "sync/records/installed_files.h"
#include "sync/records/remove_game_files.h"

namespace drovanta::windows {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A file open without delete sharing, as a running game holds its files.
TEST(GameFilesRemoval, ALockedFileIsNamedAndTheRestIsRemoved) {
  testing::ScratchDir scratch;
  const fs::path locked = scratch.write("game/locked.tre", "bytes");
  scratch.write("game/free.tre", "bytes");
  const std::string game = utf8_from_path(scratch / "game");
  ASSERT_TRUE(record_installed_names(
      scratch / "app-data", game,
      {{"locked.tre", "http://x/1", "", 5}, {"free.tre", "http://x/2", "", 5}}));
  HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const GameFilesRemoval removal = remove_recorded_game_files(scratch / "app-data");
  CloseHandle(holder);

  EXPECT_THAT(removal.problems, ElementsAre(HasSubstr("locked.tre")));
  EXPECT_TRUE(fs::exists(locked));
  EXPECT_FALSE(fs::exists(scratch / "game/free.tre"));
  // Kept for another try once the file is free.
  EXPECT_TRUE(fs::exists(installed_record_file(scratch / "app-data", game)));
  EXPECT_TRUE(remove_recorded_game_files(scratch / "app-data").complete());
  EXPECT_FALSE(fs::exists(scratch / "game"));
}

// The installer looks for the mark by this name (packaging/windows/installer.nsi).
TEST(RunningMark, ExistsOnceTheLauncherMarkedItself) {
  EXPECT_EQ(running_mark_name(), L"Local\\com.admin.DrovantaLauncher.running");
  ASSERT_TRUE(mark_launcher_running());
  HANDLE found = OpenMutexW(SYNCHRONIZE, FALSE, running_mark_name().c_str());
  EXPECT_NE(found, nullptr) << GetLastError();
  if (found != nullptr) CloseHandle(found);
}

}  // namespace
}  // namespace drovanta::windows
