#pragma once

#include <windows.h>

#include <functional>

#include "common/expected.h"
#include "host/app_context.h"
#include "host/shell_operations.h"

namespace drovanta::webview2_shell {

// The executable's icon group (data/windows/drovanta-launcher.rc.in), which the window class
// shows in the taskbar and the window switcher.
inline constexpr int kWindowIconResource = 32512;

// The launcher's one window: frameless (the page draws its own title bar) with the system's
// shadow, not resizable by its edges but maximisable, its logical size scaled to the monitor's DPI
// and centred on the primary monitor's work area, with the executable's icon.
class Win32Window : public WindowControl {
 public:
  struct Events {
    std::function<void(const RECT& client)> resized;  // the page fills the client area
    std::function<void()> moved;
    std::function<void()> focused;
    std::function<void()> destroyed;
  };

  Win32Window() = default;
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden; show() brings it up.
  Expected<void> create(const WindowConfig& config, Events events);
  void show();
  HWND handle() const { return window_; }
  RECT client_rect() const;

  void minimize() override;
  void close() override;
  void start_dragging() override;
  // Maximises the window, or restores it when it is maximised (the drag strip's double click).
  void toggle_maximize() override;
  WindowState state() override;

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void place_on_primary_monitor(const WindowConfig& config);

  HWND window_ = nullptr;
  Events events_;
  bool decorated_ = false;
  bool resizable_ = false;
};

}  // namespace drovanta::webview2_shell
