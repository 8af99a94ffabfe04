/*
 * Wires the shared half of a shell. Emitted events collect in the sink, which asks the UI-thread
 * timer for a delivery and then posts the batch to the page; messages from the page go through the
 * bridge to the dispatcher or the shell operations. The window arrives only with start(), so
 * receive() must not run before it.
 */
#include "host/shell_host.h"

#include "host/app_context.h"
#include "host/dispatcher.h"
#include "platform/diag.h"

namespace drovanta {

ShellHost::ShellHost(Platform platform, RunAfter run_after, PageBridge::PostToPage post_to_page)
    : run_after_(std::move(run_after)),
      post_to_page_(std::move(post_to_page)),
      events_(
          [this](std::chrono::milliseconds delay) {
            // Captures this, so the host must stay at one address and outlive pending timers.
            run_after_(delay, [this] { events_.deliver_pending(); });
          },
          [this](const std::string& batch) { post_to_page_(events_message(batch)); }),
      tasks_(std::move(platform.on_task_thread_start)),
      services_{platform.paths,     platform.dialogs, platform.links, events_,
                platform.processes, platform.ui,      tasks_} {}

void ShellHost::start(const AppContext& context, Dispatcher& dispatcher, WindowControl& window) {
  diag::out(startup_line(context.identity));
  // Created before the bridge, whose callback dereferences it.
  operations_ = std::make_unique<ShellOperations>(context, window, services_);
  bridge_ = std::make_unique<PageBridge>(
      dispatcher,
      [this](const std::string& name, const Json& args, const Reply& reply) {
        operations_->run(name, args, reply);
      },
      events_, post_to_page_);
}

void ShellHost::receive(std::string_view text) {
  bridge_->receive(text);
}

}  // namespace drovanta
