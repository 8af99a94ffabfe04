#pragma once

#include <optional>

#include "platform/services.h"
#include "self_update/handoff.h"

namespace drovanta {

// The launcher's update around its start: a launcher started by a hand-over finishes it, and one
// that finds a new version waiting hands over to it before showing anything.
class StartupUpdate {
 public:
  // Before the window. Takes the hand-over switch out of the arguments. True when this launcher
  // should end now: the new version has taken over, or this one refused to replace a newer one.
  bool before_window(LaunchedAs& launched, ProcessLauncher& processes);
  // Once the window is up: completes the hand-over, or clears what an update left behind.
  void after_window(TaskRuntime& tasks);

 private:
  std::optional<LauncherFiles> files_;
  std::optional<HandoffRequest> request_;
};

}  // namespace drovanta
