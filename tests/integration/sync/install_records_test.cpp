// The records the launcher keeps about an installation directory in its app data folder: read
// by type, so a damaged one is ignored rather than trusted or fatal; written whole; and the
// "unfinished" state that decides whether a directory holds a game the player may start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/command_table.h"
#include "common/json.h"
#include "net/download_control.h"
#include "run_fixture.h"
#include "support/capture_diag.h"
#include "sync/commands.h"
#include "sync/records/app_data_record.h"
#include "sync/records/installed_files.h"
#include "sync/records/transfer_journal.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::RunFixture;
using ::testing::StartsWith;

// A journal as the launcher writes it: an unfinished run with one file to continue.
Json journal_record(const std::string& install_dir) {
  return {{"install_directory", install_dir},
          {"unfinished", true},
          {"completed", false},
          {"files",
           {{"a.bin",
             {{"url", "http://files.test/a.bin"},
              {"size", 2000},
              {"validator", "\"v1\""},
              {"bytes", 1000}}}}}};
}

// The entry that record's file belongs to.
const FileManifest kEntry = {"a.bin", "http://files.test/a.bin", "", 2000};

// One value changed (or removed, for a null `value`) at a JSON pointer of the record.
struct Damage {
  const char* label;
  const char* pointer;
  Json value;
  bool remove = false;
};

std::vector<Damage> journal_damages() {
  return {
      {"unfinished 1", "/unfinished", 1},
      {"unfinished \"yes\"", "/unfinished", "yes"},
      {"unfinished null", "/unfinished", nullptr},
      {"unfinished missing", "/unfinished", nullptr, true},
      {"completed \"no\"", "/completed", "no"},
      {"completed 0", "/completed", 0},
      {"directory a number", "/install_directory", 7},
      {"directory null", "/install_directory", nullptr},
      {"files an array", "/files", Json::array()},
      {"files null", "/files", nullptr},
      {"files missing", "/files", nullptr, true},
      {"a file's entry a string", "/files/a.bin", "a.bin"},
      {"size a string", "/files/a.bin/size", "2000"},
      {"size negative", "/files/a.bin/size", -2000},
      {"size a fraction", "/files/a.bin/size", 2000.5},
      {"bytes null", "/files/a.bin/bytes", nullptr},
      {"bytes missing", "/files/a.bin/bytes", nullptr, true},
      {"url a number", "/files/a.bin/url", 1},
      {"validator an object", "/files/a.bin/validator", Json::object()},
  };
}

std::string damaged(Json record, const Damage& damage) {
  const Json::json_pointer at(damage.pointer);
  if (damage.remove) {
    record[at.parent_pointer()].erase(at.back());
  } else {
    record[at] = damage.value;
  }
  return record.dump(2);
}

void write_journal(const fs::path& app_data, const std::string& install_dir,
                   const std::string& text) {
  const fs::path file = TransferJournal::file_for(app_data, install_dir);
  fs::create_directories(file.parent_path());
  testing::write_file(file, text);
}

TEST(InstallRecords, AJournalWithAValueOfAnotherTypeIsIgnoredWhole) {
  testing::ScratchDir dir;
  const fs::path app_data = dir / "app-data";
  const std::string install_dir = utf8_from_path(dir / "game");

  // As written, the record is read: the table's cases differ from it in one value only.
  write_journal(app_data, install_dir, journal_record(install_dir).dump(2));
  {
    const auto journal = TransferJournal::load(app_data, install_dir);
    EXPECT_TRUE(journal.unfinished());
    ASSERT_TRUE(journal.partial(kEntry).has_value());
    EXPECT_EQ(journal.partial(kEntry)->bytes, 1000u);
    EXPECT_TRUE(install_unfinished(app_data, install_dir));
  }

  for (const Damage& damage : journal_damages()) {
    SCOPED_TRACE(damage.label);
    write_journal(app_data, install_dir, damaged(journal_record(install_dir), damage));
    testing::CaptureDiag lines;

    auto journal = TransferJournal::load(app_data, install_dir);

    EXPECT_FALSE(journal.unfinished());
    EXPECT_FALSE(journal.partial(kEntry).has_value());
    EXPECT_FALSE(install_unfinished(app_data, install_dir));
    EXPECT_THAT(lines.err(), ::testing::Contains(StartsWith("Ignoring the unreadable download "
                                                            "record")));
    // The next change replaces the damaged record with a whole one.
    journal.record("b.bin", {"http://files.test/b.bin", 10, "\"v2\"", 5});
    EXPECT_TRUE(TransferJournal::load(app_data, install_dir)
                    .partial({"b.bin", "http://files.test/b.bin", "", 10})
                    .has_value());
  }
}

// The page asks for the state of the saved folder as soon as it starts: a damaged journal must
// not take the launcher down with it.
TEST(InstallRecords, GetInstallStateAnswersForADamagedJournal) {
  testing::ScratchDir dir;
  testing::FakeServices fake;
  fake.paths.data_dir = dir / "app-data";
  const std::string install_dir = utf8_from_path(dir / "game");
  CommandTable table;
  add_sync_commands(table, std::make_shared<DownloadControl>());
  auto state = [&]() -> Json {
    const Command* command = table.find("get_install_state");
    auto answer = command->handler(CommandArgs("get_install_state", {{"installDir", install_dir}}),
                                   fake.services);
    return answer ? *answer : Json(answer.error());
  };

  EXPECT_EQ(state(), (Json{{"unfinished", false}}));
  write_journal(fake.paths.data_dir, install_dir, journal_record(install_dir).dump());
  EXPECT_EQ(state(), (Json{{"unfinished", true}}));
  for (const Damage& damage : journal_damages()) {
    SCOPED_TRACE(damage.label);
    write_journal(fake.paths.data_dir, install_dir, damaged(journal_record(install_dir), damage));
    EXPECT_EQ(state(), (Json{{"unfinished", false}}));
  }
}

TEST(InstallRecords, ARecordOfInstalledFilesWithAValueOfAnotherTypeIsRefusedAndReplaced) {
  testing::ScratchDir dir;
  const fs::path app_data = dir / "app-data";
  const std::string install_dir = utf8_from_path(dir / "game");
  const Json whole = {{"install_directory", install_dir}, {"files", {"a.bin", "b/c.bin"}}};
  const std::vector<Damage> damages = {
      {"directory a number", "/install_directory", 3},
      {"directory null", "/install_directory", nullptr},
      {"directory empty", "/install_directory", ""},
      {"directory missing", "/install_directory", nullptr, true},
      {"files an object", "/files", Json::object()},
      {"files missing", "/files", nullptr, true},
      {"a name a number", "/files/1", 12},
      {"a name null", "/files/0", nullptr},
  };
  const fs::path file = installed_record_file(app_data, install_dir);
  fs::create_directories(file.parent_path());
  testing::write_file(file, whole.dump());
  auto read = read_installed_record(file);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->names, (std::vector<std::string>{"a.bin", "b/c.bin"}));

  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    testing::write_file(file, damaged(whole, damage));
    EXPECT_FALSE(read_installed_record(file));

    ASSERT_TRUE(record_installed_names(app_data, install_dir, {{"d.bin", "", "", 1}}));
    auto replaced = read_installed_record(file);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(replaced->names, std::vector<std::string>{"d.bin"});
  }
}

// A write killed between creating its temporary file and the rename leaves the temporary file;
// the record's next write takes it away, and nothing that is not its own.
TEST(InstallRecords, AWriteRemovesTheTemporaryFilesEarlierWritesOfTheRecordLeft) {
  testing::ScratchDir dir;
  const fs::path app_data = dir / "app-data";
  const std::string install_dir = utf8_from_path(dir / "game");
  const fs::path journal = TransferJournal::file_for(app_data, install_dir);
  const fs::path folder = journal.parent_path();
  const std::string name = journal.filename().string();
  fs::create_directories(folder);
  const std::vector<std::string> leftovers = {name + ".0123abcd.tmp", name + ".ffffffff.tmp"};
  const std::vector<std::string> kept_files = {
      name + ".0123ABCE.tmp",   // not a name the record's writes make (and no leftover's name
                                // on a system that ignores case)
      name + ".0123abc.tmp",    // seven digits
      name + ".0123abcd0.tmp",  // nine
      name + ".0123abcd.tmp.x",
      "0" + name + ".0123abcd.tmp",  // another record
      "other.json.0123abcd.tmp",
      name,  // the record itself, rewritten
  };
  for (const auto& file : leftovers) testing::write_file(folder / file, "{\"torn");
  for (const auto& file : kept_files) testing::write_file(folder / file, "x");
  fs::create_directory(folder / (name + ".deadbeef.tmp"));  // not a file the writes leave

  auto loaded = TransferJournal::load(app_data, install_dir);
  loaded.record("a.bin", {kEntry.url, kEntry.size, "\"v1\"", 100});

  for (const auto& file : leftovers) EXPECT_FALSE(fs::exists(folder / file)) << file;
  for (const auto& file : kept_files) EXPECT_TRUE(fs::exists(folder / file)) << file;
  EXPECT_TRUE(fs::is_directory(folder / (name + ".deadbeef.tmp")));
  EXPECT_EQ(TransferJournal::load(app_data, install_dir).partial(kEntry)->bytes, 100u);

  // The same for the other records, which are written by the same code.
  const fs::path installed = installed_record_file(app_data, install_dir);
  fs::create_directories(installed.parent_path());
  const fs::path installed_leftover =
      installed.parent_path() / (installed.filename().string() + ".a1b2c3d4.tmp");
  testing::write_file(installed_leftover, "[");
  ASSERT_TRUE(write_record_text(installed, "{}"));
  EXPECT_FALSE(fs::exists(installed_leftover));
  EXPECT_EQ(testing::read_file(installed), "{}");
}

// The journal remembers that a run once completed in a directory: a later run that fails
// leaves a game that was whole, which the player keeps; only an installation that never
// completed stays unfinished.
struct FailedRuns : ::testing::Test {
  RunFixture f;
  FailedRuns() { f.options.retry = RetryPolicy{3, std::chrono::milliseconds(10)}; }
  bool unfinished() { return install_unfinished(f.fake.services, f.install_dir); }
  // An entry the server answers with 404.
  FileManifest missing(const std::string& name) {
    const std::string path = f.next_path(name);
    f.server.serve(path, 404, "Not Found");
    return {name, f.server.url(path), "00000000000000000000000000000000", 10};
  }
};

TEST_F(FailedRuns, AFailedFirstInstallStaysUnfinished) {
  const FileManifest client = f.served("Tovrek.exe", "client");

  auto failed = f.run({client, missing("data.pak")});

  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), HasSubstr("404"));
  EXPECT_TRUE(unfinished());
  // Until a run completes there, whatever else happens.
  ASSERT_FALSE(f.run({client, missing("data.pak")}));
  EXPECT_TRUE(unfinished());
  ASSERT_TRUE(f.run({client}));
  EXPECT_FALSE(unfinished());
}

TEST_F(FailedRuns, AFailedScanOfACompletedInstallationIsNotUnfinished) {
  const FileManifest client = f.served("Tovrek.exe", "client");
  const FileManifest data = f.served("data.pak", "data");
  ASSERT_TRUE(f.run({client, data}));
  EXPECT_FALSE(unfinished());

  // The manifest has gained a file the server cannot give.
  auto failed = f.run({client, data, missing("new.pak")});

  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), HasSubstr("404"));
  EXPECT_FALSE(unfinished());
  EXPECT_EQ(testing::read_file(f.dir / "game/Tovrek.exe"), "client");
  // A scan that finds every file whole completes as well.
  ASSERT_TRUE(f.run({client, data}));
  EXPECT_FALSE(unfinished());
}

// A record of an earlier launcher has no mark: an unfinished run there counts as an installation
// that never completed, until a run completes.
TEST_F(FailedRuns, ARecordWithoutTheMarkCountsAsNeverCompleted) {
  const FileManifest client = f.served("Tovrek.exe", "client");
  Json old = journal_record(f.install_dir);
  old.erase("completed");
  write_journal(f.dir / "app-data", f.install_dir, old.dump(2));
  EXPECT_TRUE(unfinished());

  ASSERT_TRUE(f.run({client}));
  EXPECT_FALSE(unfinished());
  ASSERT_FALSE(f.run({client, missing("new.pak")}));
  EXPECT_FALSE(unfinished());
}

}  // namespace
}  // namespace drovanta
