/*
 * Handles an update around the launcher's start in two calls, before_window() and then
 * after_window(). The first fills files_ and request_, and the second decides from them whether to
 * finish a hand-over, clear leftovers or do nothing.
 */
#include "self_update/startup.h"

#include <system_error>

#include "platform/diag.h"
#include "self_update/update_source.h"

namespace drovanta {
namespace {

bool self_update_enabled() {
  // A malformed key counts as disabled here.
  auto source = built_in_update_source();
  return source && *source && !updates_left_to_package_manager();
}

}  // namespace

bool StartupUpdate::before_window(LaunchedAs& launched, ProcessLauncher& processes) {
  // Taken out first, so that the switch is gone from the arguments even when the program's path is
  // unknown.
  request_ = take_handoff_request(launched.arguments);
  if (launched.program.empty()) return false;
  files_ = launcher_files_of(launched.program);
  // This launcher is itself the pending program, so it must not reach the search below, which
  // would start it again.
  if (request_) {
    if (auto accepted = accept_handoff(*files_, *request_, DROVANTA_VERSION); !accepted) {
      diag::err(accepted.error());
      return true;
    }
    return false;
  }
  std::error_code ec;
  if (!self_update_enabled() || !std::filesystem::is_regular_file(files_->pending(), ec))
    return false;
  // A new version fetched during an earlier run: it starts instead of this one.
  if (auto handed = hand_over(processes, *files_, launched, DROVANTA_VERSION); !handed) {
    diag::err(handed.error());
    return false;
  }
  return true;
}

void StartupUpdate::after_window(TaskRuntime& tasks) {
  if (!files_) return;
  if (!request_) {
    remove_update_leftovers(*files_);
    return;
  }
  // The task gets copies, so it does not depend on this object, and waiting for the old launcher
  // does not hold up the window.
  tasks.spawn([files = *files_, request = *request_] {
    if (auto completed = complete_handoff(files, request); !completed) {
      diag::err("The update could not take the launcher's name: " + completed.error());
      return;
    }
    diag::out("Launcher updated to " DROVANTA_VERSION);
  });
}

}  // namespace drovanta
