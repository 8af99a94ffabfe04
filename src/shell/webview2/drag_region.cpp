/*
 * Small decisions about moving and hit testing the window, made purely from the values passed in.
 */
#include "shell/webview2/drag_region.h"

namespace drovanta::webview2_shell {

LRESULT hit_test(const RECT& window, POINT point) {
  // With left 0 and right 800, x = 799 is inside and 800 is not.
  const bool inside = point.x >= window.left && point.x < window.right && point.y >= window.top &&
                      point.y < window.bottom;
  return inside ? HTCLIENT : HTNOWHERE;
}

bool should_start_move(bool primary_button_held, bool minimized) {
  return primary_button_held && !minimized;
}

int primary_button_key(bool buttons_swapped) {
  return buttons_swapped ? VK_RBUTTON : VK_LBUTTON;
}

}  // namespace drovanta::webview2_shell
