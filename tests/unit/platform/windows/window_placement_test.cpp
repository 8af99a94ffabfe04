/*
 * Checks the placement arithmetic: a logical size is scaled to the monitor's DPI, and the result
 * is centred in the work area.
 */
#include "shell/webview2/window_placement.h"

#include <gtest/gtest.h>

namespace drovanta::webview2_shell {
namespace {

TEST(WindowPlacementTest, LogicalSizeScaledAndCentredInTheWorkArea) {
  struct Case {
    const char* label;
    RECT work_area;
    UINT dpi;
    RECT expected;
  };
  // In the 150% row 1280x720 becomes 1920x1080; the spare 640x320 is halved to offsets 320 and
  // 160, so right is 320 + 1920 = 2240. An odd spare of 321 gives 160, rounded down. A negative
  // spare, as in 1366 - 1600, gives offset 0 and lets the window overhang.
  for (const Case& c : {
           Case{"100%, taskbar below", {0, 0, 1920, 1040}, 96, {320, 160, 1600, 880}},
           Case{"150%", {0, 0, 2560, 1400}, 144, {320, 160, 2240, 1240}},
           Case{"125%, odd spare pixels", {0, 0, 1921, 1041}, 120, {160, 70, 1760, 970}},
           Case{"taskbar on the left", {60, 0, 1920, 1080}, 96, {350, 180, 1630, 900}},
           Case{"monitor left of the origin", {-1920, 0, 0, 1080}, 96, {-1600, 180, -320, 900}},
           Case{"work area smaller: top-left kept", {0, 0, 1366, 728}, 120, {0, 0, 1600, 900}},
       }) {
    const RECT placed = centered_window_rect(c.work_area, 1280, 720, c.dpi);
    EXPECT_EQ(placed.left, c.expected.left) << c.label;
    EXPECT_EQ(placed.top, c.expected.top) << c.label;
    EXPECT_EQ(placed.right, c.expected.right) << c.label;
    EXPECT_EQ(placed.bottom, c.expected.bottom) << c.label;
  }
}

TEST(WindowPlacementTest, ScalingRoundsToTheNearestPixel) {
  EXPECT_EQ(scale_to_dpi(1280, 96), 1280);
  EXPECT_EQ(scale_to_dpi(1280, 144), 1920);
  EXPECT_EQ(scale_to_dpi(721, 120), 901);  // 901.25
  EXPECT_EQ(scale_to_dpi(3, 144), 5);      // 4.5 rounds up
}

}  // namespace
}  // namespace drovanta::webview2_shell
