/*
 * Drives the settings commands as a page would, by name and with JSON arguments, through the table
 * that add_settings_commands fills. The fixture's call helper finds the command and runs its
 * handler on fake services whose data directory lies in a scratch directory. The commands share
 * state through the settings file alone, so tests write that file, call a command, then compare
 * the JSON answer or the bytes on disk. Failures come back as the error text of the call.
 */
#include "settings/commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/capture_diag.h"
#include "support/fake_services.h"
#include "support/scratch_dir.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using testing::CaptureDiag;
using testing::FakeServices;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

struct SettingsCommands : ::testing::Test {
  ScratchDir temp;
  FakeServices fakes;
  CommandTable table;
  // Captures printed lines for the whole test, so a count includes every command called so far.
  CaptureDiag diag;

  SettingsCommands() {
    fakes.paths.data_dir = temp.path() / "app";
    add_settings_commands(table);
  }
  fs::path file() const { return fakes.paths.data_dir / "launcher_config.json"; }
  // Runs the handler directly, whatever its Runs value says. An unknown name comes back as an
  // error, so a misspelt command fails the test's own check instead of dereferencing null.
  Expected<Json> call(const std::string& name, Json args = Json::object()) {
    const Command* command = table.find(name);
    if (!command) return fail("no command " + name);
    return command->handler(CommandArgs(name, std::move(args)), fakes.services);
  }
};

TEST_F(SettingsCommands, RegisteredWhereTheyRun) {
  // The command that opens the folder dialog is the only one of these registered as Async.
  std::vector<std::pair<std::string, Runs>> expected = {
      {"get_launcher_config", Runs::Sync},       {"get_cached_install_directory", Runs::Sync},
      {"save_install_directory", Runs::Sync},    {"get_default_install_directory", Runs::Sync},
      {"select_install_directory", Runs::Async},
  };
  for (const auto& [name, runs] : expected) {
    const Command* command = table.find(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->runs, runs) << name;
  }
}

TEST_F(SettingsCommands, FirstRunAnswersNullAndCreatesOnlyTheDirectory) {
  auto config = call("get_launcher_config");
  ASSERT_TRUE(config);
  // Comparing the dumped text pins the order of the keys as well, and shows that launcher_updates
  // is not part of this answer.
  EXPECT_EQ(config->dump(), R"({"install_directory":null,"download_speed_limit":0})");

  auto cached = call("get_cached_install_directory");
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->is_null());

  EXPECT_TRUE(fs::is_directory(fakes.paths.data_dir));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsCommands, SavedDirectoryIsAnsweredBack) {
  // The values cover spaces and non-ASCII text, a trailing backslash and the empty string, which
  // must come back as "" and not as null.
  for (std::string dir : {"/home/p/My Games/Dr\xC3\xB6vanta", "D:\\Games\\", ""}) {
    SCOPED_TRACE(dir);
    auto saved = call("save_install_directory", {{"installDir", dir}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(saved->is_null());

    auto cached = call("get_cached_install_directory");
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, Json(dir)) << "stored exactly as given, the empty string too";
    auto config = call("get_launcher_config");
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["install_directory"], Json(dir));
  }
}

TEST_F(SettingsCommands, SaveOverBrokenJsonLeavesAValidFile) {
  fs::create_directories(fakes.paths.data_dir);
  write_file(file(), "{\"install_directory\": ");

  auto saved = call("save_install_directory", {{"installDir", "/games/new"}});

  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(file()), "{\n  \"install_directory\": \"/games/new\"\n}");
  // The line comes from the save itself: it loads the old file first to carry its settings over,
  // finds it broken, and goes on with none.
  ASSERT_EQ(diag.err().size(), 1u);
  EXPECT_EQ(diag.err()[0].rfind("Failed to parse config: ", 0), 0u);
}

// Keys of an older or newer launcher survive a save; the speed limit follows the directory.
TEST_F(SettingsCommands, SaveKeepsKeysItDoesNotKnow) {
  fs::create_directories(fakes.paths.data_dir);
  // The install directory comes second here but is written first, so the expected text also proves
  // that known settings go ahead of the kept keys. Both other settings hold values that are not
  // defaults, as defaults would be left out.
  write_file(file(), R"({"theme": "dark", "install_directory": "/old", "volume": [3, {"x": null}],)"
                     R"( "download_speed_limit": 2097152, "launcher_updates": false})");

  auto config = call("get_launcher_config");
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["download_speed_limit"], 2097152);
  auto saved = call("save_install_directory", {{"installDir", "/new"}});

  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(
      read_file(file()),
      "{\n  \"install_directory\": \"/new\",\n  \"download_speed_limit\": 2097152,\n  "
      "\"launcher_updates\": false,\n  "
      "\"theme\": \"dark\",\n  \"volume\": [\n    3,\n    {\n      \"x\": null\n    }\n  ]\n}");
}

// A limit of the wrong kind is no limit; it does not cost the player the directory.
TEST_F(SettingsCommands, ASpeedLimitOfTheWrongKindReadsAsNone) {
  fs::create_directories(fakes.paths.data_dir);
  for (const char* limit : {"\"fast\"", "-5", "1.5", "null"}) {
    SCOPED_TRACE(limit);
    // The file changes between calls with no save in between, so a config remembered in memory
    // would give a wrong answer here.
    write_file(file(), std::string(R"({"install_directory": "/g", "download_speed_limit": )") +
                           limit + "}");
    auto config = call("get_launcher_config");
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["install_directory"], "/g");
    EXPECT_EQ((*config)["download_speed_limit"], 0);
  }
}

TEST_F(SettingsCommands, SaveFailuresAreTheCommandsMessage) {
  // With a directory in the file's place the arguments are fine and only the write can fail.
  fs::create_directories(file());
  auto saved = call("save_install_directory", {{"installDir", "/new"}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("Failed to write config: ", 0), 0u) << saved.error();

  auto missing = call("save_install_directory", Json::object());
  ASSERT_FALSE(missing);
  // The message has to name both the argument and the command, so that a caller can tell which
  // call was wrong.
  EXPECT_NE(missing.error().find("installDir"), std::string::npos);
  EXPECT_NE(missing.error().find("save_install_directory"), std::string::npos);

  auto wrong_type = call("save_install_directory", {{"installDir", 7}});
  ASSERT_FALSE(wrong_type);
  EXPECT_NE(wrong_type.error().find("installDir"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(SettingsCommands, DirectoryTooLongToReadBackIsRefusedAndTheOldOneKept) {
  ASSERT_TRUE(call("save_install_directory", {{"installDir", "/old"}}));

  // The path alone is as long as the whole file may be, so the JSON around it takes it over the
  // limit.
  auto saved = call("save_install_directory", {{"installDir", std::string(1024 * 1024, 'a')}});

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to write config: larger than 1048576 bytes");
  EXPECT_EQ(*call("get_cached_install_directory"), Json("/old"));
}

TEST_F(SettingsCommands, LocationCommands) {
  fakes.paths.default_dir = "/home/p/Games/Drovanta";
  auto default_dir = call("get_default_install_directory");
  ASSERT_TRUE(default_dir);
  EXPECT_EQ(*default_dir, Json("/home/p/Games/Drovanta"));

  // The answers are used up in order, one for each of the three calls below: a good folder, a
  // cancel and a refused folder.
  fakes.dialogs.folder_answers = {std::string("/mnt/Games"), std::nullopt,
                                  std::string("/c/Program Files/x")};
  auto picked = call("select_install_directory");
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, Json("/mnt/Games"));
  auto cancelled = call("select_install_directory");
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->is_null());
  auto refused = call("select_install_directory");
  ASSERT_FALSE(refused);
  // The box belongs to the refused folder; the good choice and the cancel open none.
  EXPECT_EQ(fakes.dialogs.boxes.size(), 1u);
  EXPECT_FALSE(fs::exists(file())) << "choosing saves nothing";
}

// A picker that keeps no memory of its own (GTK's) starts where the page's directory is.
TEST_F(SettingsCommands, ThePickerIsToldTheCurrentDirectory) {
  fakes.paths.default_dir = "/home/p/Games/Drovanta";
  struct Case {
    const char* label;
    std::optional<std::string> file;  // the settings file's text; nothing: no file
    std::string told;
  };
  // With no file, a null directory or a broken file the picker starts at the platform default. The
  // saved case uses a JSON escape inside a raw string, so the parser has to turn it into the two
  // bytes C3 9C.
  const Case cases[] = {
      {"first run", std::nullopt, "/home/p/Games/Drovanta"},
      {"saved", R"({"install_directory": "/mnt/Spiele \u00dc"})", "/mnt/Spiele \xC3\x9C"},
      {"saved as null", R"({"install_directory": null})", "/home/p/Games/Drovanta"},
      {"broken file", "{ broken", "/home/p/Games/Drovanta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the file of the pass before; removing a path that does not exist is not an error.
    fs::remove(file());
    if (c.file) {
      fs::create_directories(fakes.paths.data_dir);
      write_file(file(), *c.file);
    }
    // The fakes live through all passes, so the recorded starts are emptied and a single cancel is
    // queued anew.
    fakes.dialogs.folder_starts.clear();
    fakes.dialogs.folder_answers = {std::nullopt};

    auto cancelled = call("select_install_directory");

    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_EQ(fakes.dialogs.folder_starts, std::vector<std::string>{c.told});
  }
}

}  // namespace
}  // namespace drovanta
