#include "host/thread_task_runtime.h"

#include <thread>

namespace drovanta {

void ThreadTaskRuntime::spawn(std::function<void()> task) {
  std::thread(std::move(task)).detach();
}

}  // namespace drovanta
