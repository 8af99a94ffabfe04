#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "common/expected.h"
#include "platform/services.h"

namespace drovanta::webview2_shell {

// Runs posted functions on the UI thread through the message queue of a message-only window
// (which needs no display): they run in the order they were posted, from the thread's message
// loop. Posts before open() wait for it; posts after close() are dropped.
class Win32UiThread : public UiThread {
 public:
  Win32UiThread() = default;
  ~Win32UiThread() override;
  Win32UiThread(const Win32UiThread&) = delete;
  Win32UiThread& operator=(const Win32UiThread&) = delete;

  // Creates the message window on the calling thread, which becomes the UI thread.
  Expected<void> open();
  // Destroys the message window; on the UI thread.
  void close();

  void post(std::function<void()> function) override;
  // Runs the function on the UI thread once the delay has passed; callable from any thread.
  void post_after(std::chrono::milliseconds delay, std::function<void()> function);

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void wake_locked();
  void run_posted();
  void start_timer(std::chrono::milliseconds delay, std::function<void()> function);
  void run_timer(UINT_PTR id);

  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  HWND window_ = nullptr;
  bool wake_pending_ = false;
  bool closed_ = false;
  // UI thread only.
  std::map<UINT_PTR, std::function<void()>> timers_;
  UINT_PTR next_timer_ = 1;
};

}  // namespace drovanta::webview2_shell
