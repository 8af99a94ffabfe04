/*
 * Runs a task on its own detached thread, with a copied start hook first if one is set.
 */
#include "host/thread_task_runtime.h"

#include <thread>

namespace drovanta {

void ThreadTaskRuntime::spawn(std::function<void()> task) {
  std::thread([start = on_thread_start_, task = std::move(task)] {
    if (start) start();
    task();
  }).detach();
}

}  // namespace drovanta
