#include <gtest/gtest.h>

#include "integration/manifest_tool/tool_process.h"
#include "support/environment.h"
#include "test_paths.h"

namespace drovanta {
namespace {

using testing::ScratchDir;

// Without any display the launcher's --version still answers: it ends before the window system
// is touched, which would otherwise fail.
TEST(VersionSwitch, LauncherPrintsItsVersionWithoutADisplay) {
  testing::EnvironmentOverride no_x("DISPLAY", std::nullopt);
  testing::EnvironmentOverride no_wayland("WAYLAND_DISPLAY", std::nullopt);
  ScratchDir scratch;
  const auto result =
      testing::run_program(scratch, path_from_utf8(DROVANTA_TEST_LAUNCHER), {"--version"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "drovanta-launcher " DROVANTA_TEST_PROJECT_VERSION "\n");
  EXPECT_EQ(result.err, "");
}

TEST(VersionSwitch, ManifestToolPrintsTheSameVersion) {
  ScratchDir scratch;
  const auto result = testing::run_tool(scratch, {"--version"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "drovanta-manifest " DROVANTA_TEST_PROJECT_VERSION "\n");
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace drovanta
