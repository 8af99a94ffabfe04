#pragma once

#include <chrono>

#include "platform/services.h"

namespace drovanta::gtk_shell {

// Posts work to the GTK main loop; callable from any thread.
class GtkUiThread : public UiThread {
 public:
  void post(std::function<void()> function) override;
  // Runs the function on the UI thread once the delay has passed; callable from any thread.
  void post_after(std::chrono::milliseconds delay, std::function<void()> function);
};

// True on the thread that runs the GTK main loop.
bool on_ui_thread();

}  // namespace drovanta::gtk_shell
