#include "host/thread_task_runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace drovanta {
namespace {

// The start hook (used to lower task threads' priority) runs first, on the task's own thread.
TEST(ThreadTaskRuntime, RunsTheStartHookOnTheTaskThreadBeforeTheTask) {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::thread::id>> steps;
  auto record = [&](const char* step) {
    std::lock_guard guard(mutex);
    steps.emplace_back(step, std::this_thread::get_id());
  };
  ThreadTaskRuntime runtime([&] { record("start"); });
  std::promise<void> done;
  runtime.spawn([&] {
    record("task");
    done.set_value();
  });
  done.get_future().wait();
  std::lock_guard guard(mutex);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].first, "start");
  EXPECT_EQ(steps[1].first, "task");
  EXPECT_EQ(steps[0].second, steps[1].second);
  EXPECT_NE(steps[1].second, std::this_thread::get_id());
}

}  // namespace
}  // namespace drovanta
