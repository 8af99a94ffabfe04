#pragma once

#include <gtk/gtk.h>

#include "host/app_context.h"
#include "host/shell_operations.h"

namespace drovanta::gtk_shell {

// The launcher's one window: its configured size and title, centred, with the application
// icon; closing it ends the main loop.
class GtkWindowControl : public WindowControl {
 public:
  void create(const WindowConfig& config);
  GtkWindow* window() const { return window_; }

  void minimize() override;
  void close() override;
  void start_dragging() override;
  void toggle_maximize() override;
  WindowState state() override;

 private:
  GtkWindow* window_ = nullptr;  // owned by GTK's list of toplevels
};

}  // namespace drovanta::gtk_shell
