#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dispatcher.h"
#include "host/launcher_commands.h"
#include "support/fake_services.h"

namespace drovanta {
namespace {

struct Expectation {
  const char* name;
  Runs runs;
  std::vector<const char*> string_args;  // arguments every call must carry as strings
};

// The page's whole vocabulary: every command, where it runs, and its string arguments.
const std::vector<Expectation> kCommands = {
    {"get_launcher_config", Runs::Sync, {}},
    {"get_cached_install_directory", Runs::Sync, {}},
    {"save_install_directory", Runs::Sync, {"installDir"}},
    {"get_default_install_directory", Runs::Sync, {}},
    {"select_install_directory", Runs::Async, {}},
    {"fetch_manifest", Runs::Async, {}},
    {"verify_files", Runs::Async, {"installDir"}},
    {"download_files", Runs::Async, {"installDir"}},
    {"check_game_installed", Runs::Sync, {"installDir"}},
    {"launch_game", Runs::Sync, {"installDir"}},
    {"launch_settings", Runs::Sync, {"installDir"}},
    {"open_url", Runs::Async, {"url"}},
};

TEST(LauncherCommands, TableHoldsEveryCommandWithWhereItRuns) {
  CommandTable table = launcher_commands({});
  for (const auto& expected : kCommands) {
    const Command* command = table.find(expected.name);
    ASSERT_NE(command, nullptr) << expected.name;
    EXPECT_EQ(command->runs, expected.runs) << expected.name;
  }
}

// A call without its arguments, or with a number in place of a string, is refused before the
// handler runs: nothing is launched, opened or shown.
TEST(LauncherCommands, MissingOrMistypedArgumentsAreRefusedBeforeTheHandler) {
  testing::FakeServices fakes;
  Dispatcher dispatcher(launcher_commands({}), fakes.services);
  for (const auto& expected : kCommands) {
    for (const char* key : expected.string_args) {
      Json missing{{"manifest", Json::array()}};
      Json mistyped = missing;
      mistyped[key] = 42;
      for (const Json& args : {missing, mistyped}) {
        std::optional<Expected<Json>> answer;
        dispatcher.dispatch(expected.name, args,
                            [&](Expected<Json> result) { answer.emplace(std::move(result)); });
        fakes.tasks.join_all();
        fakes.ui.drain();
        ASSERT_TRUE(answer.has_value()) << expected.name;
        ASSERT_FALSE(*answer) << expected.name << " " << args;
        EXPECT_NE(answer->error().find(key), std::string::npos) << answer->error();
        EXPECT_NE(answer->error().find(expected.name), std::string::npos) << answer->error();
      }
    }
  }
  EXPECT_TRUE(fakes.processes.started.empty());
  EXPECT_TRUE(fakes.links.opened.empty());
  EXPECT_TRUE(fakes.dialogs.boxes.empty());
}

}  // namespace
}  // namespace drovanta
