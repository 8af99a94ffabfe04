// The launcher's options as a process: each ends before any window (no display is given), and
// the manual page describes every one the help lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "integration/manifest_tool/tool_process.h"
#include "support/environment.h"
#include "test_paths.h"

namespace drovanta {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;
using ::testing::StartsWith;

// The overrides are members, so both display variables are gone before a test body starts and come
// back after it, even when an assertion fails.
class LauncherOptions : public ::testing::Test {
 protected:
  testing::ToolResult run(const std::vector<std::string>& arguments) {
    return testing::run_program(scratch_, path_from_utf8(DROVANTA_TEST_LAUNCHER), arguments);
  }

 private:
  testing::EnvironmentOverride no_x_{"DISPLAY", std::nullopt};
  testing::EnvironmentOverride no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
  // Each test gets a fixture object of its own, and so a scratch directory of its own.
  ScratchDir scratch_;
};

// Takes the long options out of any text. The set drops repeats and order, so a help text can name
// an option twice without changing the result.
std::set<std::string> long_options_in(const std::string& text) {
  std::set<std::string> options;
  // Two hyphens and a lower-case letter must come first, so "-h" is passed over, while
  // "--remove-game-files" matches whole because later hyphens are allowed.
  const std::regex option(R"(--[a-z][a-z-]*)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert(it->str());
  }
  return options;
}

TEST_F(LauncherOptions, HelpPrintsTheUsageAndEveryOption) {
  for (const char* help : {"--help", "-h"}) {
    const auto result = run({help});
    EXPECT_EQ(result.status, 0) << help << ": " << result.err;
    EXPECT_THAT(result.out, StartsWith("Usage: drovanta-launcher [OPTION]\n")) << help;
    // Equality works both ways: an option added to the help fails here until this list names it
    // too.
    EXPECT_EQ(long_options_in(result.out),
              (std::set<std::string>{"--help", "--remove-game-files", "--version"}))
        << help;
    EXPECT_EQ(result.err, "") << help;
  }
}

TEST_F(LauncherOptions, ManualPageDescribesEveryOptionOfTheHelp) {
  std::ifstream in(path_from_utf8(DROVANTA_TEST_LAUNCHER_MANUAL), std::ios::binary);
  const std::string manual{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto section = manual.find(".SH OPTIONS");
  ASSERT_NE(section, std::string::npos) << DROVANTA_TEST_LAUNCHER_MANUAL;
  // The search starts one past this heading so as not to find it again. In the last section it
  // yields npos, and substr then stops at the end of the text.
  const std::string options = manual.substr(section, manual.find(".SH", section + 1) - section);
  const auto help = run({"--help"});
  for (const std::string& option : long_options_in(help.out)) {
    // roff writes each hyphen of an option as \-, at the start of a tagged paragraph.
    const std::string written = std::regex_replace(option, std::regex("-"), R"(\-)");
    // For --help this looks for "\-\-help" right after the tag, in bold (.B) or in bold
    // alternating with roman (.BR).
    const bool tagged = options.find(".TP\n.B " + written) != std::string::npos ||
                        options.find(".TP\n.BR " + written) != std::string::npos;
    EXPECT_TRUE(tagged) << option << " has no paragraph of its own in:\n" << options;
  }
}

TEST_F(LauncherOptions, AnUnknownOptionIsAUsageError) {
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  // The second case joins two options that are valid alone, so it is their number that is refused.
  for (const Case& c : {Case{{"--frobnicate"}, "unknown option '--frobnicate'"},
                        Case{{"--version", "--help"}, "one option at most"}}) {
    const auto result = run(c.arguments);
    EXPECT_EQ(result.status, 2) << c.says << ": " << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.says));
    EXPECT_THAT(result.err, HasSubstr("drovanta-launcher --help"));
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace drovanta
