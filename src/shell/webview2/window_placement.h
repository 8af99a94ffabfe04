#pragma once

#include <windows.h>

namespace drovanta::webview2_shell {

// A length in logical pixels (96 per inch) in the physical pixels of a monitor with this DPI.
int scale_to_dpi(int logical, UINT dpi);

// Where the window opens: its logical size scaled to the monitor's DPI, centred in the monitor's
// work area. A window larger than the work area starts at its top-left corner, so the page's
// title bar (its drag strip and close button) stays on screen.
RECT centered_window_rect(const RECT& work_area, int logical_width, int logical_height, UINT dpi);

}  // namespace drovanta::webview2_shell
