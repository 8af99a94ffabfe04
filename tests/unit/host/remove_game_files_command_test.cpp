// "--remove-game-files": its lines and its exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/utf8_path.h"
#include "host/remove_game_files_command.h"
#include "support/capture_diag.h"
#include "support/fake_services.h"
#include "support/scratch_dir.h"
#include "sync/records/installed_files.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Declaration order matters here: `game` is built from `scratch`, so the scratch folder must be
// declared, and so constructed, before it.
struct Command {
  testing::ScratchDir scratch;
  testing::FakePaths paths;
  testing::CaptureDiag diag;
  std::string game = utf8_from_path(scratch / "game");

  // The records go under app-data, next to the game folder and not inside it, so they do not show
  // up in the count of kept files.
  Command() { paths.data_dir = scratch / "app-data"; }
  void record(const std::string& name) {
    // ASSERT_TRUE is allowed here because record() returns void. On failure it leaves only
    // record(); the calling test carries on.
    ASSERT_TRUE(record_installed_names(paths.data_dir, game, {{name, "http://x/a", "", 1}}));
  }
};

TEST(RemoveGameFilesCommand, PrintsOneSummaryAndSucceedsWhenEverythingRecordedIsGone) {
  Command c;
  c.scratch.write("game/a.tre", "bytes");
  // Not recorded, so it has to survive. It is the "1 other file or folder" in the summary line
  // below.
  c.scratch.write("game/mine.txt", "the player's");
  c.record("a.tre");
  EXPECT_EQ(remove_game_files_command(c.paths), 0);
  EXPECT_THAT(c.diag.out(), ElementsAre("Removed 1 game file from '" + c.game +
                                        "'; kept 1 other file or folder"));
  EXPECT_TRUE(fs::exists(c.scratch / "game/mine.txt"));
}

TEST(RemoveGameFilesCommand, FailsAndSaysWhyWhenARecordCannotBeRead) {
  Command c;
  c.scratch.write("game/a.tre", "bytes");
  // A lone bracket is not complete JSON, so this record cannot be parsed. The file in the game
  // folder must then stay.
  c.scratch.write("app-data/installed/0123.json", "[");
  EXPECT_EQ(remove_game_files_command(c.paths), 1);
  EXPECT_THAT(c.diag.err(), ::testing::Contains(HasSubstr("0123.json")));
  EXPECT_TRUE(fs::exists(c.scratch / "game/a.tre"));
}

TEST(RemoveGameFilesCommand, FailsWithoutAnAppDataFolder) {
  Command c;
  c.paths.data_dir_error = "no profile";
  EXPECT_EQ(remove_game_files_command(c.paths), 1);
  EXPECT_THAT(c.diag.err(), ElementsAre(HasSubstr("no profile")));
}

TEST(RemoveGameFilesCommand, SucceedsWhenNothingIsRecorded) {
  Command c;
  // No record() call came before this one, and that counts as success, not as an error.
  EXPECT_EQ(remove_game_files_command(c.paths), 0);
  EXPECT_THAT(c.diag.out(), ElementsAre(HasSubstr("nothing to remove")));
}

}  // namespace
}  // namespace drovanta
