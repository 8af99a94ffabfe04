#pragma once

#include "platform/services.h"

namespace drovanta::gtk_shell {

// Posts work to the GTK main loop; callable from any thread.
class GtkUiThread : public UiThread {
 public:
  void post(std::function<void()> function) override;
};

// True on the thread that runs the GTK main loop.
bool on_ui_thread();

}  // namespace drovanta::gtk_shell
