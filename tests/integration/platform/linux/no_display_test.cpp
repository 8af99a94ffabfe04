// The launcher started where no display can be opened: a message that says so, exit 1, and
// nothing read or written before it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "common/app_identifier.h"
#include "integration/manifest_tool/tool_process.h"
#include "support/environment.h"
#include "test_paths.h"

namespace drovanta {
namespace {

using ::testing::HasSubstr;

// One session setup: the values for DISPLAY and WAYLAND_DISPLAY, and the text expected on stderr.
// The label also becomes the test's name, so it may hold only letters, digits and underscores.
struct DisplayCase {
  std::string label;
  std::optional<std::string> x11;
  std::optional<std::string> wayland;
  std::string says;
};

void PrintTo(const DisplayCase& c, std::ostream* out) {
  *out << c.label;
}

class NoDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(NoDisplay, SaysSoAndExitsWithOne) {
  const DisplayCase& c = GetParam();
  testing::ScratchDir scratch;
  testing::EnvironmentOverride x11("DISPLAY", c.x11);
  testing::EnvironmentOverride wayland("WAYLAND_DISPLAY", c.wayland);
  // Wayland clients look for their socket in this folder, so an empty one hides the real session's
  // compositor, even the default socket tried when WAYLAND_DISPLAY is not set.
  testing::EnvironmentOverride runtime_dir("XDG_RUNTIME_DIR", scratch.utf8());
  testing::EnvironmentOverride data_home("XDG_DATA_HOME", scratch.utf8());
  // A loopback address keeps a launcher that gets past the display check from reaching a real file
  // server.
  testing::EnvironmentOverride server("DROVANTA_FILE_SERVER", "127.0.0.1:9");

  const auto result = testing::run_program(scratch, path_from_utf8(DROVANTA_TEST_LAUNCHER), {});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(result.err, HasSubstr(c.says));
  // XDG_DATA_HOME is the scratch folder, so the launcher's data folder would appear here if it had
  // been created before the exit.
  EXPECT_FALSE(std::filesystem::exists(scratch / std::string(kApplicationIdentifier)));
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, NoDisplay,
    ::testing::Values(
        DisplayCase{"NoneSet", std::nullopt, std::nullopt,
                    "No graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
        // Display numbers nothing listens on.
        DisplayCase{"X11Gone", ":60999", std::nullopt, "Cannot open the display (DISPLAY=:60999)"},
        DisplayCase{"WaylandGone", std::nullopt, "drovanta-no-such-wayland",
                    "Cannot open the display (WAYLAND_DISPLAY=drovanta-no-such-wayland)"}),
    [](const auto& test) { return test.param.label; });

}  // namespace
}  // namespace drovanta
