#include "shell/webview2/drag_region.h"

#include <gtest/gtest.h>

namespace drovanta::webview2_shell {
namespace {

TEST(DragRegionTest, EveryPointInsideTheWindowIsThePagesAndNoneOutside) {
  const RECT window{100, 50, 1380, 770};
  struct Case {
    POINT point;
    LRESULT expected;
  };
  for (const Case& c : {
           Case{{100, 50}, HTCLIENT},     // top-left corner: no resize border
           Case{{740, 50}, HTCLIENT},     // top edge, where a caption would be
           Case{{740, 60}, HTCLIENT},     // the page's drag strip
           Case{{1379, 769}, HTCLIENT},   // bottom-right pixel
           Case{{1380, 400}, HTNOWHERE},  // right edge is outside
           Case{{740, 770}, HTNOWHERE},   // bottom edge is outside
           Case{{99, 400}, HTNOWHERE},
           Case{{740, 49}, HTNOWHERE},
           Case{{-5, -5}, HTNOWHERE},
       }) {
    EXPECT_EQ(hit_test(window, c.point), c.expected) << c.point.x << "," << c.point.y;
  }
}

TEST(DragRegionTest, AMoveStartsOnlyWhileThePressIsHeldOnAShownWindow) {
  struct Case {
    bool held;
    bool minimized;
    bool moves;
  };
  for (const Case& c : {
           Case{true, false, true},
           Case{false, false, false},  // the click already ended: nothing follows the pointer
           Case{true, true, false},
           Case{false, true, false},
       }) {
    EXPECT_EQ(should_start_move(c.held, c.minimized), c.moves) << c.held << c.minimized;
  }
}

TEST(DragRegionTest, ThePrimaryButtonFollowsSwappedButtons) {
  EXPECT_EQ(primary_button_key(false), VK_LBUTTON);
  EXPECT_EQ(primary_button_key(true), VK_RBUTTON);
}

}  // namespace
}  // namespace drovanta::webview2_shell
