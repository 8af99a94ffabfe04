#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <mutex>
#include <string>

#include "platform/services.h"

namespace drovanta::linux_shell {

// Queues events from any thread and delivers them to the page on the UI thread, in order,
// many per script evaluation: at most one evaluation per frame interval, so a flood of
// progress events cannot flood the web view.
class WebEventSink : public EventSink {
 public:
  void set_view(WebKitWebView* view) { view_ = view; }
  void emit(const std::string& event, Json payload) override;
  // Delivers what is queued now instead of at the next frame. Called on the UI thread.
  void deliver_pending();

 private:
  static gboolean flush_now(gpointer self);

  WebKitWebView* view_ = nullptr;  // touched on the UI thread only
  std::mutex mutex_;
  std::string pending_;  // comma-separated [name, payload] items
  bool scheduled_ = false;
  std::chrono::steady_clock::time_point last_flush_{};
};

}  // namespace drovanta::linux_shell
