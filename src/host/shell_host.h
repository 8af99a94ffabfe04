#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/batching_event_sink.h"
#include "host/page_bridge.h"
#include "host/shell_operations.h"
#include "host/thread_task_runtime.h"
#include "platform/services.h"

namespace drovanta {

struct AppContext;
class Dispatcher;

// The half of a shell that is the same on every system, wired once: the events batched per
// frame, the task threads, the services handed to commands, the shell operations and the
// page's bridge. A shell brings only what is its own: the platform's services, a timer on its
// UI thread, the way to post JSON to its web view and, at start, its window.
class ShellHost {
 public:
  // The platform's services; the shell keeps them, the host borrows them.
  struct Platform {
    Paths& paths;
    Dialogs& dialogs;
    LinkOpener& links;
    ProcessLauncher& processes;
    UiThread& ui;
    // Runs first on every task thread (to let downloads and digests give way to the window).
    std::function<void()> on_task_thread_start;
  };
  // Runs the function on the UI thread once the delay has passed; callable from any thread.
  using RunAfter =
      std::function<void(std::chrono::milliseconds delay, std::function<void()> function)>;

  ShellHost(Platform platform, RunAfter run_after, PageBridge::PostToPage post_to_page);
  ShellHost(const ShellHost&) = delete;
  ShellHost& operator=(const ShellHost&) = delete;

  // Valid for the host's lifetime; events emitted through them reach the page in batches.
  Services& services() { return services_; }

  // Logs the start-up line and connects the page's channel to the dispatcher and to the shell
  // operations on the window. The first thing a shell does when it builds, so the page's
  // messages always find the bridge.
  void start(const AppContext& context, Dispatcher& dispatcher, WindowControl& window);
  // Handles one message from the page; on the UI thread, after start().
  void receive(std::string_view text);

 private:
  RunAfter run_after_;
  PageBridge::PostToPage post_to_page_;
  BatchingEventSink events_;
  ThreadTaskRuntime tasks_;
  Services services_;
  std::unique_ptr<ShellOperations> operations_;
  std::unique_ptr<PageBridge> bridge_;
};

}  // namespace drovanta
