// Removing the game files the records of installed files name: only those files and the folders
// they leave empty, never anything outside the installation directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/utf8_path.h"
#include "run_fixture.h"
#include "support/scratch_dir.h"
#include "sync/records/installed_files.h"
#include "sync/records/remove_game_files.h"
#include "sync/records/transfer_journal.h"
#include "sync/records/verified_files.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ScratchDir;

// Each test builds a scratch tree with an app-data folder and a game folder side by side, writes a
// record of installed names, runs the removal over app-data and then checks both the returned
// summaries, notes and problems and what is left on disk. The hostile and broken tables feed two
// parameterized tests, one for single names that must be skipped and one for records refused as a
// whole. The InstalledRecord tests cover the writing side: how names are merged, and when a
// download run records them.
constexpr const char* kSomeMd5 = "0123456789abcdef0123456789abcdef";

// Member order matters: scratch must exist before the paths derived from it, and game_text is made
// from game. Being declared first, scratch is also destroyed last.
struct Removal {
  ScratchDir scratch;
  fs::path app_data = scratch / "app-data";
  fs::path game = scratch / "game";
  std::string game_text = utf8_from_path(game);

  // Records the names as a download run does.
  void record(const std::vector<std::string>& names, const std::string& dir) {
    // Only the name varies between entries; the URL, the empty hash and the size 1 are fillers.
    // The ASSERT below returns from this helper alone, so a test carries on after a failed
    // recording, though it is marked as failed.
    Manifest entries;
    for (const std::string& name : names) entries.push_back({name, "http://x/" + name, "", 1});
    ASSERT_TRUE(record_installed_names(app_data, dir, entries));
  }
  void record(const std::vector<std::string>& names) { record(names, game_text); }

  // The path is relative to the scratch folder, not to the game folder. Game files therefore need
  // the "game/" prefix, and a bare name lands beside the installation directory.
  fs::path write(const std::string& relative) { return scratch.write(relative, "bytes"); }
  fs::path record_file() const { return installed_record_file(app_data, game_text); }
};

TEST(RemoveGameFiles, ListedFilesAndTheFoldersTheyEmptiedGoUpToTheDirectoryItself) {
  Removal r;
  r.write("game/game.exe");
  r.write("game/data/sounds/a.tre");
  r.write("game/data/b.tre");
  // The third name uses a backslash for a file written as data/b.tre. It has to be matched for the
  // count to reach 3 and for data, and then the game folder, to become empty.
  r.record({"game.exe", "data/sounds/a.tre", "data\\b.tre"});
  const GameFilesRemoval removal = remove_recorded_game_files(r.app_data);
  EXPECT_TRUE(removal.complete());
  EXPECT_THAT(removal.summaries, ElementsAre("Removed 3 game files from '" + r.game_text +
                                             "'; kept 0 other files or folders"));
  EXPECT_FALSE(fs::exists(r.game));
  EXPECT_FALSE(fs::exists(r.record_file()));
}

TEST(RemoveGameFiles, UnlistedFilesAndTheirFoldersStay) {
  Removal r;
  r.write("game/game.exe");
  r.write("game/data/a.tre");
  r.write("game/data/screenshot.png");   // the player's, beside game files
  r.write("game/mods/mine/readme.txt");  // a folder the launcher never wrote
  r.record({"game.exe", "data/a.tre"});
  const GameFilesRemoval removal = remove_recorded_game_files(r.app_data);
  EXPECT_TRUE(removal.complete());
  EXPECT_THAT(removal.summaries, ElementsAre(HasSubstr("Removed 2 game files")));
  // Five entries remain on disk (data, its screenshot, mods, mine and the readme), yet the summary
  // says 2, so the count is not one of every remaining entry.
  EXPECT_THAT(removal.summaries, ElementsAre(HasSubstr("kept 2 other files or folders")));
  EXPECT_FALSE(fs::exists(r.game / "game.exe"));
  EXPECT_FALSE(fs::exists(r.game / "data" / "a.tre"));
  EXPECT_TRUE(fs::exists(r.game / "data" / "screenshot.png"));
  EXPECT_TRUE(fs::exists(r.game / "mods" / "mine" / "readme.txt"));
  EXPECT_FALSE(fs::exists(r.record_file()));
}

TEST(RemoveGameFiles, MissingFilesAndAFolderAtAFileNameAreNoFailure) {
  Removal r;
  r.write("game/left.tre");
  fs::create_directories(r.game / "now-a-folder");
  // One name of four can be removed. The others are a missing file, a file whose parent folder is
  // missing too, and a name that is now a directory. That directory is empty but stays, because
  // removing a recorded file did not empty it.
  r.record({"left.tre", "gone.tre", "gone/deeper.tre", "now-a-folder"});
  const GameFilesRemoval removal = remove_recorded_game_files(r.app_data);
  EXPECT_TRUE(removal.complete()) << ::testing::PrintToString(removal.problems);
  EXPECT_THAT(removal.summaries, ElementsAre(HasSubstr("Removed 1 game file from")));
  EXPECT_TRUE(fs::is_directory(r.game / "now-a-folder"));
  EXPECT_FALSE(fs::exists(r.game / "left.tre"));
}

TEST(RemoveGameFiles, TheJournalOfTheSameDirectoryGoesWithItsRecord) {
  Removal r;
  r.write("game/a.tre");
  r.record({"a.tre"});
  TransferJournal journal = TransferJournal::load(r.app_data, r.game_text);
  journal.set_unfinished(true);
  ASSERT_TRUE(record_verified_files(r.app_data, r.game_text,
                                    {{"a.tre", "http://files.test/a.tre", kSomeMd5, 1}}));
  // Both files are required to exist before the removal; otherwise the checks for their absence
  // afterwards would pass without proving anything.
  ASSERT_TRUE(fs::exists(TransferJournal::file_for(r.app_data, r.game_text)));
  ASSERT_TRUE(fs::exists(verified_files_file(r.app_data, r.game_text)));
  EXPECT_TRUE(remove_recorded_game_files(r.app_data).complete());
  EXPECT_FALSE(fs::exists(TransferJournal::file_for(r.app_data, r.game_text)));
  EXPECT_FALSE(fs::exists(verified_files_file(r.app_data, r.game_text)));
}

TEST(RemoveGameFiles, EveryRecordedDirectoryIsHandled) {
  Removal r;
  r.write("game/a.tre");
  r.write("other game/b.tre");
  r.record({"a.tre"});
  // The second directory gets a record of its own in the same app-data folder, so one call has to
  // work through two records and give a summary for each.
  r.record({"b.tre"}, utf8_from_path(r.scratch / "other game"));
  const GameFilesRemoval removal = remove_recorded_game_files(r.app_data);
  EXPECT_TRUE(removal.complete());
  EXPECT_EQ(removal.summaries.size(), 2u);
  EXPECT_FALSE(fs::exists(r.game));
  EXPECT_FALSE(fs::exists(r.scratch / "other game"));
}

TEST(RemoveGameFiles, NoRecordMeansNothingToDo) {
  Removal r;
  const GameFilesRemoval removal = remove_recorded_game_files(r.app_data);
  EXPECT_TRUE(removal.complete());
  EXPECT_THAT(removal.summaries, IsEmpty());
}

// A tampered record: each name would reach a file outside the directory, which must stay.
struct HostileCase {
  const char* label;
  // A function rather than a string, because the absolute path depends on a scratch folder that
  // exists only once the test runs.
  std::string (*name)(const Removal&);  // the recorded name
  bool needs_link = false;
};

std::string outside_file(const Removal& r) {
  return utf8_from_path(r.scratch / "outside.txt");
}

const HostileCase kHostile[] = {
    {"ParentComponent", [](const Removal&) { return std::string("../outside.txt"); }},
    {"ParentInsideTheName", [](const Removal&) { return std::string("data/../../outside.txt"); }},
    {"BackslashParent", [](const Removal&) { return std::string("..\\outside.txt"); }},
    {"AbsolutePath", [](const Removal& r) { return outside_file(r); }},
    {"DriveLetter", [](const Removal&) { return std::string("C:/outside.txt"); }},
    {"DriveLetterComponent", [](const Removal&) { return std::string("data/C:outside.txt"); }},
    {"ThroughALinkToAFolderOutside",
     [](const Removal&) { return std::string("linked/outside.txt"); }, true},
    {"TheLinkItself", [](const Removal&) { return std::string("linked"); }, true},
};

class HostileRecord : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileRecord, NothingOutsideTheDirectoryIsTouched) {
  Removal r;
  const fs::path outside = r.write("outside.txt");
  // Besides giving the record one legitimate file, this creates the game folder, which must exist
  // before the link can be made inside it.
  r.write("game/a.tre");
  if (GetParam().needs_link) {
    std::error_code error;
    // The error_code overload turns a system that refuses symbolic links into a skipped test
    // instead of an exception.
    fs::create_directory_symlink(r.scratch.path(), r.game / "linked", error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  }
  // The good name comes along to show that a refused name costs only itself: a.tre is still
  // removed, one note says "Skipped", and the removal counts as complete.
  r.record({"a.tre", GetParam().name(r)});

  const GameFilesRemoval removal = remove_recorded_game_files(r.app_data);
  EXPECT_TRUE(fs::exists(outside));
  if (GetParam().needs_link) {
    EXPECT_TRUE(fs::is_symlink(r.game / "linked"));
  }
  EXPECT_FALSE(fs::exists(r.game / "a.tre"));
  EXPECT_THAT(removal.notes, ElementsAre(HasSubstr("Skipped")));
  EXPECT_THAT(removal.summaries, ElementsAre(HasSubstr("Removed 1 game file from")));
  EXPECT_TRUE(removal.complete());
}

// The labels become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, HostileRecord, ::testing::ValuesIn(kHostile),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(RemoveGameFiles, AFolderThatIsALinkIsNeitherFollowedNorRemovedWhenEmpty) {
  Removal r;
  fs::create_directories(r.scratch / "elsewhere");
  r.write("game/a.tre");
  std::error_code error;
  fs::create_directory_symlink(r.scratch / "elsewhere", r.game / "data", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  // With a.tre gone and data/b.tre never present, the link looks like an emptied folder. It must
  // stay, and so must its empty target.
  r.record({"a.tre", "data/b.tre"});
  const GameFilesRemoval removal = remove_recorded_game_files(r.app_data);
  EXPECT_TRUE(removal.complete());
  EXPECT_TRUE(fs::is_symlink(r.game / "data"));
  EXPECT_TRUE(fs::is_directory(r.scratch / "elsewhere"));
}

// Records that cannot be trusted as a whole: reported, and nothing is removed for them.
struct BrokenCase {
  const char* label;
  const char* text;
  const char* reason;
};

const BrokenCase kBroken[] = {
    {"NotJson", "{\"install_directory\": ", "not a JSON object"},
    {"NoDirectory", "{\"files\": [\"a.tre\"]}", "names no installation directory"},
    {"NoList", "{\"install_directory\": \"@GAME@\"}", "has no list of files"},
    {"NotNames", "{\"install_directory\": \"@GAME@\", \"files\": [\"a.tre\", 7]}",
     "holds something other than names"},
};

class BrokenRecord : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenRecord, IsReportedAndNothingIsRemoved) {
  Removal r;
  r.write("game/a.tre");
  std::string text = GetParam().text;
  if (auto at = text.find("\"@GAME@\""); at != std::string::npos) {
    // The 8 characters are the placeholder's 6 plus its two quotes. dump() supplies new quotes and
    // escapes the path, which keeps backslashes in a Windows path valid JSON. Cases without the
    // placeholder are left as they are.
    text.replace(at, 8, Json(r.game_text).dump());
  }
  fs::create_directories(r.record_file().parent_path());
  testing::write_file(r.record_file(), text);

  const GameFilesRemoval removal = remove_recorded_game_files(r.app_data);
  EXPECT_FALSE(removal.complete());
  EXPECT_THAT(removal.problems, ElementsAre(HasSubstr(GetParam().reason)));
  // ElementsAre with one matcher demands exactly one problem, so this and the check above apply to
  // the same message.
  EXPECT_THAT(removal.problems, ElementsAre(HasSubstr("nothing was removed")));
  EXPECT_TRUE(fs::exists(r.game / "a.tre"));
  EXPECT_TRUE(fs::exists(r.record_file()));
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenRecord, ::testing::ValuesIn(kBroken),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(RemoveGameFiles, ARecordOfARelativeFolderRemovesNothing) {
  Removal r;
  r.write("game/a.tre");
  // A relative "game" would be resolved against the working directory of whichever process does
  // the removal, so the record is refused even though scratch holds a folder of that name.
  r.record({"a.tre"}, "game");
  const GameFilesRemoval removal = remove_recorded_game_files(r.app_data);
  EXPECT_FALSE(removal.complete());
  EXPECT_THAT(removal.problems, ElementsAre(HasSubstr("not an absolute path")));
  EXPECT_TRUE(fs::exists(r.game / "a.tre"));
}

// Written where the launcher writes it, and only added to.
TEST(InstalledRecord, NamesAreAddedToWhatIsRecorded) {
  Removal r;
  r.record({"b.tre", "a.tre"});
  r.record({"c.tre", "a.tre"});
  // The folder is spelled out here instead of taken from record_file(), which pins the location
  // "installed" under app-data.
  auto record = read_installed_record(r.app_data / "installed" / r.record_file().filename());
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->install_dir, r.game_text);
  // The two calls overlap in a.tre and are out of order; the stored list is sorted and holds each
  // name once.
  EXPECT_THAT(record->names, ElementsAre("a.tre", "b.tre", "c.tre"));
  EXPECT_EQ(r.record_file().filename(),
            TransferJournal::file_for(r.app_data, r.game_text).filename());
}

TEST(InstalledRecord, AnUnreadableRecordIsReplaced) {
  Removal r;
  fs::create_directories(r.record_file().parent_path());
  testing::write_file(r.record_file(), "{broken");
  r.record({"a.tre"});
  auto record = read_installed_record(r.record_file());
  ASSERT_TRUE(record) << record.error();
  EXPECT_THAT(record->names, ElementsAre("a.tre"));
}

// A download run records what it is about to write before its first byte, and never fails for
// want of the record.
TEST(InstalledRecord, ARunRecordsWhatItDownloadsBeforeItsFirstFile) {
  testing::RunFixture f;
  const FileManifest valid = f.served("valid.tre", "already here");
  f.dir.write("game/valid.tre", "already here");
  const FileManifest fetched = f.served("data/fetched.tre", "new bytes");
  const FileManifest missing = f.served("data/missing.tre", "", 404);
  // The run fails on the 404, yet missing.tre is in the record, which shows that names are written
  // up front and not after each success. valid.tre already has the right content, needs no
  // download and is not recorded.
  EXPECT_FALSE(f.run({valid, fetched, missing}));

  auto record = read_installed_record(installed_record_file(f.dir / "app-data", f.install_dir));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->install_dir, f.install_dir);
  EXPECT_THAT(record->names, ElementsAre("data/fetched.tre", "data/missing.tre"));
}

TEST(InstalledRecord, ARecordThatCannotBeWrittenIsLoggedAndTheRunGoesOn) {
  testing::RunFixture f;
  // A plain file at this path keeps the records folder from being created, so writing the record
  // must fail.
  f.dir.write("app-data/installed", "a file where the folder belongs");
  ASSERT_TRUE(f.run({f.served("a.tre", "bytes")}));
  EXPECT_EQ(testing::read_file(f.dir / "game/a.tre"), "bytes");
  std::size_t logged = 0;
  for (const std::string& line : f.timeline.err()) {
    // Only lines with this prefix are counted, so other error output does not disturb the check
    // that the failure is logged exactly once.
    if (line.starts_with("Could not record the files installed in")) ++logged;
  }
  EXPECT_EQ(logged, 1u);
}

}  // namespace
}  // namespace drovanta
