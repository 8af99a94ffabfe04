/*
 * Runs the launch commands as the dispatcher would find them, by name in a command table, against
 * a scratch folder and a fake process starter. The fixture registers the commands, touch() puts a
 * program file in the folder, and call() runs a handler and returns its result. Tests then compare
 * three things: the result, what the fake was asked to start and the printed lines. The joining of
 * folder and file name, on which the commands' paths depend, is also tested by itself at the end.
 */
#include "launch/game_launch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "launch/commands.h"
#include "support/capture_diag.h"
#include "support/fake_services.h"
#include "support/scratch_dir.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using testing::CaptureDiag;
using testing::FakeServices;

#ifdef _WIN32
// The separator expected between folder and file name in the paths below, which differs by
// platform.
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

struct GameLaunch : ::testing::Test {
  testing::ScratchDir scratch;
  // Initialized from `scratch`, so it has to stay declared after it.
  const fs::path dir = scratch.path();
  const std::string dir_text = scratch.utf8();
  FakeServices fakes;
  CommandTable table;

  GameLaunch() { add_launch_commands(table); }
  // Creates the file with a little content. No test runs it, because the process starter is a
  // fake.
  void touch(const std::string& name) { std::ofstream(dir / name) << "MZ"; }
  Expected<Json> call(const std::string& name, Json args) {
    const Command* command = table.find(name);
    // A misspelled or unregistered name becomes a failed result, so the test reports it and does
    // not crash on a null pointer.
    if (!command) return fail("no command " + name);
    return command->handler(CommandArgs(name, std::move(args)), fakes.services);
  }
};

// The two launch commands behave alike; only names and the success line differ.
struct LaunchKind {
  const char* command;
  const char* file;
  // What follows the folder in the success line; empty where the line ends with the folder.
  const char* success_suffix;
  // Whether the start may ask for elevated rights; only the settings program is expected to.
  bool allowing_elevation;
};
const LaunchKind kKinds[] = {
    {"launch_game", "Tovrek.exe", "", false},
    {"launch_settings", "Tovrek_Setup.exe", " with working directory set", true},
};

TEST_F(GameLaunch, CommandsAreSynchronousExceptOpenUrl) {
  for (const char* name : {"check_game_installed", "launch_game", "launch_settings"}) {
    // ASSERT and not EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(table.find(name)->runs, Runs::Sync) << name;
  }
  ASSERT_NE(table.find("open_url"), nullptr);
  EXPECT_EQ(table.find("open_url")->runs, Runs::Async);
}

TEST_F(GameLaunch, StartsTheProgramFromTheDirectoryAndLogs) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.command);
    // The same folder without and with a trailing separator; both must lead to the same program
    // path.
    for (std::string install_dir : {dir_text, dir_text + kSeparator}) {
      // The fake keeps its list between rounds, and each round expects exactly one start.
      fakes.processes.started.clear();
      touch(kind.file);
      // A new capture for each round, so the single expected line is not mixed with the line of
      // the round before.
      CaptureDiag diag;

      auto result = call(kind.command, {{"installDir", install_dir}});

      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(result->is_null());
      ASSERT_EQ(fakes.processes.started.size(), 1u);
      const auto& start = fakes.processes.started[0];
      // For a folder "/tmp/s/" the path must be "/tmp/s/Tovrek.exe", the same as for "/tmp/s".
      EXPECT_EQ(utf8_from_path(start.program), dir_text + kSeparator + kind.file)
          << "no doubled separator";
      EXPECT_TRUE(start.args.empty());
      // The working folder is passed on as given, so here a trailing separator stays.
      EXPECT_EQ(utf8_from_path(start.working_dir), install_dir);
      EXPECT_EQ(start.allowing_elevation, kind.allowing_elevation);
      EXPECT_EQ(diag.out(), std::vector<std::string>{std::string("Launched ") + kind.file +
                                                     " from " + install_dir + kind.success_suffix});
    }
  }
}

TEST_F(GameLaunch, MissingProgramFailsBeforeAnyProcess) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.command);
    CaptureDiag diag;
    // No touch() came first. Each test has its own scratch folder, so the program is missing here.
    auto result = call(kind.command, {{"installDir", dir_text}});

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string(kind.file) + " not found in " + dir_text);
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_TRUE(diag.out().empty());
    // The failure is only returned to the caller; the command itself prints nothing on either
    // stream.
    EXPECT_TRUE(diag.err().empty());
  }
}

TEST_F(GameLaunch, StartFailureCarriesTheSystemText) {
  fakes.processes.error = "Permission denied";
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.command);
    // The file must exist, or the call would stop at "not found" and never reach the starter's
    // error.
    touch(kind.file);
    CaptureDiag diag;

    auto result = call(kind.command, {{"installDir", dir_text}});

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("Failed to launch ") + kind.file + ": Permission denied");
    EXPECT_TRUE(diag.out().empty());
    EXPECT_TRUE(diag.err().empty());
  }
}

TEST_F(GameLaunch, BadArgumentsAreRefusedBeforeTheHandler) {
  // With the program in place, a refusal can only come from the arguments.
  touch("Tovrek.exe");
  for (const char* name : {"check_game_installed", "launch_game", "launch_settings"}) {
    SCOPED_TRACE(name);
    // One call lacks the argument and the other has a number where text is needed.
    for (const Json& args : {Json::object(), Json{{"installDir", 3}}}) {
      auto result = call(name, args);
      ASSERT_FALSE(result);
      // The message has to name both the argument and the command, whatever its exact wording.
      EXPECT_NE(result.error().find("installDir"), std::string::npos);
      EXPECT_NE(result.error().find(name), std::string::npos);
    }
  }
  EXPECT_TRUE(fakes.processes.started.empty());
}

TEST_F(GameLaunch, InstalledMeansSomethingExistsAtTheClientPath) {
  // A lambda, so that every use asks again and sees the folder as it is at that moment.
  auto installed = [&] { return call("check_game_installed", {{"installDir", dir_text}}); };
  // Not being installed is a successful answer of false, not an error.
  ASSERT_TRUE(installed());
  EXPECT_EQ(*installed(), Json(false));

  fs::create_directory(dir / "Tovrek.exe");
  EXPECT_EQ(*installed(), Json(true)) << "a folder of that name counts";
  // The folder has to go first, as touch() could not create a file under a name that a folder
  // holds.
  fs::remove(dir / "Tovrek.exe");

  touch("Tovrek.exe");
  EXPECT_EQ(*installed(), Json(true));
  // Even a folder that does not exist gives false and no error.
  EXPECT_EQ(*call("check_game_installed", {{"installDir", dir_text + kSeparator + "missing"}}),
            Json(false));
}

TEST(InstallFile, JoinsWithOneSeparator) {
  struct Case {
    const char* dir;
    const char* path;
  };
#ifdef _WIN32
  // A bare drive gives a drive-relative path; either slash counts as a separator.
  const Case cases[] = {{"C:\\Games\\Drovanta", "C:\\Games\\Drovanta\\Tovrek.exe"},
                        {"C:\\Games\\Drovanta\\", "C:\\Games\\Drovanta\\Tovrek.exe"},
                        {"C:/Games/", "C:/Games/Tovrek.exe"},
                        {"D:", "D:Tovrek.exe"},
                        {"", "Tovrek.exe"}};
#else
  // An empty folder gives the bare file name, relative to the current folder. Adding a separator
  // there would point at the root.
  const Case cases[] = {{"/games/Drovanta", "/games/Drovanta/Tovrek.exe"},
                        {"/games/Drovanta/", "/games/Drovanta/Tovrek.exe"},
                        {"", "Tovrek.exe"}};
#endif
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_from_path(install_file(c.dir, "Tovrek.exe")), c.path) << c.dir;
  }
}

}  // namespace
}  // namespace drovanta
