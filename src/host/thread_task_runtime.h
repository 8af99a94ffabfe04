#pragma once

#include <functional>

#include "platform/services.h"

namespace drovanta {

// One detached thread per task. Concurrency is bounded by the callers (a download run starts at
// most 8 checks or 5 transfers at a time), so a pool would buy nothing here.
class ThreadTaskRuntime : public TaskRuntime {
 public:
  ThreadTaskRuntime() = default;
  // on_thread_start runs first on every task thread (for example to lower its priority).
  explicit ThreadTaskRuntime(std::function<void()> on_thread_start)
      : on_thread_start_(std::move(on_thread_start)) {}

  void spawn(std::function<void()> task) override;

 private:
  std::function<void()> on_thread_start_;
};

}  // namespace drovanta
