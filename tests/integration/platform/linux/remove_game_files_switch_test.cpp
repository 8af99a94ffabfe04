// The launcher's --remove-game-files as a process: before any window, with the app data folder
// the system gives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/app_identifier.h"
#include "integration/manifest_tool/tool_process.h"
#include "support/environment.h"
#include "sync/records/installed_files.h"
#include "test_paths.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(RemoveGameFilesSwitch, RemovesWhatTheRecordNamesWithoutADisplay) {
  testing::EnvironmentOverride no_x("DISPLAY", std::nullopt);
  testing::EnvironmentOverride no_wayland("WAYLAND_DISPLAY", std::nullopt);
  testing::ScratchDir scratch;
  testing::EnvironmentOverride data_home("XDG_DATA_HOME", scratch.utf8());
  const fs::path app_data = scratch / std::string(kApplicationIdentifier);
  const std::string game = utf8_from_path(scratch / "game");
  scratch.write("game/data/a.tre", "bytes");
  scratch.write("game/mine.txt", "the player's");
  ASSERT_TRUE(record_installed_names(app_data, game, {{"data/a.tre", "http://x/a", "", 5}}));

  const auto result = testing::run_program(scratch, path_from_utf8(DROVANTA_TEST_LAUNCHER),
                                           {"--remove-game-files"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Removed 1 game file from '" + game + "'; kept 1 other file or folder\n");
  EXPECT_FALSE(fs::exists(scratch / "game/data"));
  EXPECT_TRUE(fs::exists(scratch / "game/mine.txt"));

  // The record went with the files: a second run finds nothing to do.
  const auto again = testing::run_program(scratch, path_from_utf8(DROVANTA_TEST_LAUNCHER),
                                          {"--remove-game-files"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("nothing to remove"));
}

TEST(RemoveGameFilesSwitch, ExitsWithOneWhenARecordCannotBeRead) {
  testing::ScratchDir scratch;
  testing::EnvironmentOverride data_home("XDG_DATA_HOME", scratch.utf8());
  scratch.write(std::string(kApplicationIdentifier) + "/installed/broken.json", "{");
  const auto result = testing::run_program(scratch, path_from_utf8(DROVANTA_TEST_LAUNCHER),
                                           {"--remove-game-files"});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("broken.json"));
}

}  // namespace
}  // namespace drovanta
