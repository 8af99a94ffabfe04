#include "launch/game_launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "launch/commands.h"
#include "support/capture_diag.h"
#include "support/fake_services.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using testing::CaptureDiag;
using testing::FakeServices;

struct GameLaunch : ::testing::Test {
  fs::path dir;
  FakeServices fakes;
  CommandTable table;

  GameLaunch() {
    std::string pattern = fs::temp_directory_path() / "drovanta-launch-XXXXXX";
    dir = mkdtemp(pattern.data());
    add_launch_commands(table);
  }
  ~GameLaunch() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  void touch(const std::string& name) { std::ofstream(dir / name) << "MZ"; }
  Expected<Json> call(const std::string& name, Json args) {
    const Command* command = table.find(name);
    if (!command) return fail("no command " + name);
    return command->handler(CommandArgs(name, std::move(args)), fakes.services);
  }
};

// The two launch commands behave alike; only names and the success line differ.
struct LaunchKind {
  const char* command;
  const char* file;
  const char* success_suffix;
};
const LaunchKind kKinds[] = {
    {"launch_game", "Tovrek.exe", ""},
    {"launch_settings", "Tovrek_Setup.exe", " with working directory set"},
};

TEST_F(GameLaunch, CommandsAreSynchronousExceptOpenUrl) {
  for (const char* name : {"check_game_installed", "launch_game", "launch_settings"}) {
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(table.find(name)->runs, Runs::Sync) << name;
  }
  ASSERT_NE(table.find("open_url"), nullptr);
  EXPECT_EQ(table.find("open_url")->runs, Runs::Async);
}

TEST_F(GameLaunch, StartsTheProgramFromTheDirectoryAndLogs) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.command);
    for (std::string install_dir : {dir.string(), dir.string() + "/"}) {
      fakes.processes.started.clear();
      touch(kind.file);
      CaptureDiag diag;

      auto result = call(kind.command, {{"installDir", install_dir}});

      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(result->is_null());
      ASSERT_EQ(fakes.processes.started.size(), 1u);
      const auto& start = fakes.processes.started[0];
      EXPECT_EQ(start.program.string(), dir.string() + "/" + kind.file) << "no doubled separator";
      EXPECT_TRUE(start.args.empty());
      EXPECT_EQ(start.working_dir.string(), install_dir);
      EXPECT_EQ(diag.out(), std::vector<std::string>{std::string("Launched ") + kind.file +
                                                     " from " + install_dir + kind.success_suffix});
    }
  }
}

TEST_F(GameLaunch, MissingProgramFailsBeforeAnyProcess) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.command);
    CaptureDiag diag;
    auto result = call(kind.command, {{"installDir", dir.string()}});

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string(kind.file) + " not found in " + dir.string());
    EXPECT_TRUE(fakes.processes.started.empty());
    EXPECT_TRUE(diag.out().empty());
    EXPECT_TRUE(diag.err().empty());
  }
}

TEST_F(GameLaunch, StartFailureCarriesTheSystemText) {
  fakes.processes.error = "Permission denied";
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.command);
    touch(kind.file);
    CaptureDiag diag;

    auto result = call(kind.command, {{"installDir", dir.string()}});

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("Failed to launch ") + kind.file + ": Permission denied");
    EXPECT_TRUE(diag.out().empty());
    EXPECT_TRUE(diag.err().empty());
  }
}

TEST_F(GameLaunch, BadArgumentsAreRefusedBeforeTheHandler) {
  touch("Tovrek.exe");
  for (const char* name : {"check_game_installed", "launch_game", "launch_settings"}) {
    SCOPED_TRACE(name);
    for (const Json& args : {Json::object(), Json{{"installDir", 3}}}) {
      auto result = call(name, args);
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().find("installDir"), std::string::npos);
      EXPECT_NE(result.error().find(name), std::string::npos);
    }
  }
  EXPECT_TRUE(fakes.processes.started.empty());
}

TEST_F(GameLaunch, InstalledMeansSomethingExistsAtTheClientPath) {
  auto installed = [&] { return call("check_game_installed", {{"installDir", dir.string()}}); };
  ASSERT_TRUE(installed());
  EXPECT_EQ(*installed(), Json(false));

  fs::create_directory(dir / "Tovrek.exe");
  EXPECT_EQ(*installed(), Json(true)) << "a folder of that name counts";
  fs::remove(dir / "Tovrek.exe");

  touch("Tovrek.exe");
  EXPECT_EQ(*installed(), Json(true));
  EXPECT_EQ(*call("check_game_installed", {{"installDir", dir.string() + "/missing"}}),
            Json(false));
}

TEST(InstallFile, JoinsWithOneSeparator) {
  EXPECT_EQ(install_file("/games/Drovanta", "Tovrek.exe").string(), "/games/Drovanta/Tovrek.exe");
  EXPECT_EQ(install_file("/games/Drovanta/", "Tovrek.exe").string(), "/games/Drovanta/Tovrek.exe");
  EXPECT_EQ(install_file("", "Tovrek.exe").string(), "Tovrek.exe");
}

}  // namespace
}  // namespace drovanta
