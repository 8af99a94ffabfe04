#pragma once

#include <windows.h>

namespace drovanta::webview2_shell {

// What a point is for the frameless window's hit testing: the window draws no frame and cannot
// be resized, so every point inside it belongs to the page (whose drag strip asks for moves
// itself) and none outside. Right and bottom edges are outside, as in every RECT.
LRESULT hit_test(const RECT& window, POINT point);

// Whether the page's request to start dragging becomes a window move: the request arrives after
// the press, so only while that press is still held (a quick click must not leave the window
// following the pointer), and never for a minimised window.
bool should_start_move(bool primary_button_held, bool minimized);

// The virtual key of the primary mouse button: the right one when the user swapped them.
int primary_button_key(bool buttons_swapped);

}  // namespace drovanta::webview2_shell
