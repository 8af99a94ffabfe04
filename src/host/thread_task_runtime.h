#pragma once

#include <functional>

#include "platform/services.h"

namespace drovanta {

// One detached thread per task. Concurrency is bounded by the callers (a download run starts at
// most 8 checks or 5 transfers at a time), so a pool would buy nothing here.
class ThreadTaskRuntime : public TaskRuntime {
 public:
  void spawn(std::function<void()> task) override;
};

}  // namespace drovanta
