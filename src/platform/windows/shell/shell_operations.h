#pragma once

#include <string>

#include "host/app_context.h"
#include "host/dispatcher.h"

namespace drovanta::windows_shell {

// A snapshot of the window for the page's state queries; sizes and positions in physical pixels.
struct WindowState {
  std::string title;
  int outer_x = 0;
  int outer_y = 0;
  int outer_width = 0;
  int outer_height = 0;
  int inner_x = 0;
  int inner_y = 0;
  int inner_width = 0;
  int inner_height = 0;
  double scale_factor = 1.0;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  bool visible = false;
  bool always_on_top = false;
};

// What the shell operations do to the window.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void minimize() = 0;
  // Closes the window after the current message, which ends the launcher.
  virtual void close() = 0;
  // Moves the window with the pointer while the button that pressed the drag strip is held.
  virtual void start_dragging() = 0;
  virtual WindowState state() = 0;
};

// The shell operations the page may call besides the launcher's own commands: window controls,
// native dialogs, links and events. Anything not granted to the window is refused.
class ShellOperations {
 public:
  ShellOperations(const AppContext& context, WindowControl& window, Services& services)
      : context_(context), window_(window), services_(services) {}

  // Runs on the UI thread; answers through the reply, at once or later (on the UI thread).
  void run(const std::string& operation, const Json& args, const Reply& reply);

 private:
  Expected<Json> window_operation(const std::string& operation);
  Expected<Json> open_link(const Json& args);
  void confirm(const std::string& message, const Reply& reply);

  const AppContext& context_;
  WindowControl& window_;
  Services& services_;
};

}  // namespace drovanta::windows_shell
