/*
 * Computes a window's opening rectangle, scaling its logical size first so that the centring works
 * in physical pixels.
 */
#include "shell/webview2/window_placement.h"

namespace drovanta::webview2_shell {

int scale_to_dpi(int logical, UINT dpi) {
  return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

RECT centered_window_rect(const RECT& work_area, int logical_width, int logical_height, UINT dpi) {
  const int width = scale_to_dpi(logical_width, dpi);
  const int height = scale_to_dpi(logical_height, dpi);
  const int spare_x = (work_area.right - work_area.left) - width;
  const int spare_y = (work_area.bottom - work_area.top) - height;
  // At 144 DPI a logical width of 1000 becomes 1500; a work area from 0 to 1920 leaves 420, so
  // left is 210.
  const int left = work_area.left + (spare_x > 0 ? spare_x / 2 : 0);
  const int top = work_area.top + (spare_y > 0 ? spare_y / 2 : 0);
  return RECT{left, top, left + width, top + height};
}

}  // namespace drovanta::webview2_shell
