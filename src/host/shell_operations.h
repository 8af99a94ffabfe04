#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "host/app_context.h"
#include "host/dispatcher.h"

namespace drovanta {

// A snapshot of the window for the page's state queries; sizes and positions in the system's
// pixels.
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
  bool fullscreen = false;
  bool focused = false;
  bool visible = false;
  bool decorated = false;
  bool resizable = false;
  bool always_on_top = false;
};

// What the shell operations do to the window; each shell implements it with its toolkit.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void minimize() = 0;
  // Closes the window after the current message, which ends the launcher.
  virtual void close() = 0;
  // Moves the window with the pointer while the button that pressed the drag strip is held.
  virtual void start_dragging() = 0;
  virtual void toggle_maximize() = 0;
  virtual WindowState state() = 0;
};

// The shell operations the page may call besides the launcher's own commands: window controls,
// native dialogs, links and events. One table names every operation granted to the window with
// its handler, so a granted operation always has one; anything else is refused.
class ShellOperations {
 public:
  ShellOperations(const AppContext& context, WindowControl& window, Services& services)
      : context_(context), window_(window), services_(services) {}

  // Runs on the UI thread; answers through the reply, at once or later (on the UI thread).
  void run(const std::string& operation, const Json& args, const Reply& reply);

  using Handler = std::function<void(ShellOperations&, const Json& args, const Reply& reply)>;
  // Every operation granted to the window, with its handler.
  static const std::map<std::string, Handler>& table();

 private:
  Expected<Json> open_link(const Json& args);
  void confirm(const std::string& message, const Reply& reply);

  const AppContext& context_;
  WindowControl& window_;
  Services& services_;
};

}  // namespace drovanta
