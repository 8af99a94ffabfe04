/*
 * Drives run_task_set, which spawns tasks on a TaskRuntime, at most a given number at once, and
 * passes their outcomes to a judge. Most tests run it on a collector thread, while the test thread
 * takes spawned tasks from ManualRuntime and runs them in a chosen order, which makes completion
 * order exact. Judged records the outcomes that reached the judge. The pacing test uses real
 * threads instead and checks a log of starts and ends.
 */
#include "sync/task_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/fake_services.h"

namespace drovanta {
namespace {

using ::testing::ElementsAre;

// Keeps spawned tasks until the test runs them, in the order the test chooses.
struct ManualRuntime : TaskRuntime {
  // Guards spawned, which the collector thread fills while the test thread reads it.
  std::mutex mutex;
  std::condition_variable spawned_one;
  std::vector<std::function<void()>> spawned;

  // Only stores the task; nothing runs until the test calls what wait_for returns.
  void spawn(std::function<void()> task) override {
    {
      std::lock_guard guard(mutex);
      spawned.push_back(std::move(task));
    }
    spawned_one.notify_all();
  }
  // Blocks until the task with this index has been spawned, then returns a copy. The caller runs
  // it after the lock is released, so the collector can spawn more meanwhile, and growth of the
  // vector does not touch the copy.
  std::function<void()> wait_for(std::size_t index) {
    std::unique_lock lock(mutex);
    spawned_one.wait(lock, [&] { return spawned.size() > index; });
    return spawned[index];
  }
  std::size_t count() {
    std::lock_guard guard(mutex);
    return spawned.size();
  }
};

// Fails each spawn, to exercise the path where a task never gets a thread.
struct ThrowingRuntime : TaskRuntime {
  void spawn(std::function<void()>) override { throw std::runtime_error("no threads left"); }
};

// Records judged outcomes; thread-safe because the judge runs on the collecting thread.
struct Judged {
  std::mutex mutex;
  std::vector<std::size_t> indices;
  std::vector<bool> ran;
  // A task's own failure is passed through first; failing_index only turns a successful outcome
  // into a failure. The returned function refers to this object, which must outlive the run.
  OutcomeJudge judge(std::optional<std::size_t> failing_index = std::nullopt) {
    return [this, failing_index](const TaskOutcome& outcome) -> Expected<void> {
      std::lock_guard guard(mutex);
      indices.push_back(outcome.index);
      ran.push_back(outcome.ran);
      if (!outcome.result) return outcome.result;
      if (failing_index && outcome.index == *failing_index) return fail("judged failure");
      return {};
    };
  }
};

BatchTask succeed() {
  return [](std::stop_token) -> Expected<void> { return {}; };
}

TEST(TaskSet, OutcomesArriveInCompletionOrder) {
  ManualRuntime runtime;
  Judged judged;
  // Starts as a failure, so the test cannot pass on a result that was never assigned.
  Expected<void> result = fail("not finished");
  std::thread collector([&] {
    result = run_task_set(runtime, {succeed(), succeed(), succeed()}, 8, Pacing::Batches,
                          judged.judge());
  });
  runtime.wait_for(2)();
  runtime.wait_for(0)();
  runtime.wait_for(1)();
  collector.join();
  EXPECT_TRUE(result);
  EXPECT_THAT(judged.indices, ElementsAre(2, 0, 1));
  EXPECT_EQ(runtime.count(), 3u);
}

// On real threads, with tasks of uneven length: how many tasks must have ended before task i
// may start, and never more than the width at once.
TEST(TaskSet, EachPacingStartsATaskOnlyOnceItsPlaceIsFree) {
  struct Case {
    Pacing pacing;
    // Gives the least number of tasks that must have ended before the task with this index may
    // start.
    std::size_t (*ended_before)(std::size_t index);
  };
  // For task 7 at width 5, batches need the whole first batch ended, (7 / 5) * 5 = 5. A window
  // needs only 7 - 4 = 3, since at most four of the seven earlier tasks may still be running
  // beside it.
  const Case cases[] = {
      {Pacing::Batches, [](std::size_t i) { return (i / 5) * 5; }},
      {Pacing::Window, [](std::size_t i) { return i < 5 ? std::size_t{0} : i - 4; }},
  };
  for (const Case& pacing_case : cases) {
    SCOPED_TRACE(pacing_case.pacing == Pacing::Batches ? "batches" : "window");
    testing::JoiningTasks runtime;
    std::mutex mutex;
    std::vector<std::pair<char, std::size_t>> log;  // ('s'tart | 'e'nd, index)
    std::vector<BatchTask> tasks;
    const std::size_t total = 13;
    for (std::size_t i = 0; i < total; ++i) {
      tasks.push_back([&, i](std::stop_token) -> Expected<void> {
        {
          std::lock_guard guard(mutex);
          log.emplace_back('s', i);
        }
        // Sleeps of 0, 2, 4, 1 and 3 ms in turn, so tasks tend to end in another order than they
        // started.
        std::this_thread::sleep_for(std::chrono::milliseconds((i * 7) % 5));
        std::lock_guard guard(mutex);
        // Logged before the task returns, so an end always stands in the log ahead of any start it
        // makes possible.
        log.emplace_back('e', i);
        return {};
      });
    }
    Judged judged;
    ASSERT_TRUE(run_task_set(runtime, std::move(tasks), 5, pacing_case.pacing, judged.judge()));
    // Joins the threads before the log is read without its mutex and before the locals the tasks
    // refer to go away.
    runtime.join_all();

    ASSERT_EQ(log.size(), 2 * total);
    std::vector<std::size_t> ended_before_start(total);
    std::size_t ended = 0;
    std::size_t running = 0;
    std::size_t most_running = 0;
    // Replays the log in order, noting for each start how many tasks had ended and how many were
    // running.
    for (auto [kind, index] : log) {
      if (kind == 'e') {
        ++ended;
        --running;
      } else {
        ended_before_start[index] = ended;
        most_running = std::max(most_running, ++running);
      }
    }
    for (std::size_t i = 0; i < total; ++i) {
      // A lower bound, because a task may start later than its place became free.
      EXPECT_GE(ended_before_start[i], pacing_case.ended_before(i)) << "task " << i;
    }
    EXPECT_LE(most_running, 5u);
    EXPECT_EQ(judged.indices.size(), total);
  }
}

// The judge runs on the collecting thread, which starts what an ending lets start right after
// judging it: the tasks spawned by the time of a verdict show what the previous ending started.
TEST(TaskSet, AWindowStartsTheNextTaskInOrderAsSoonAsAnyRunningOneEnds) {
  ManualRuntime runtime;
  std::vector<std::size_t> judged;
  std::vector<std::size_t> spawned_at_verdict;
  Expected<void> result = fail("not finished");
  std::vector<BatchTask> tasks(6, succeed());
  std::thread collector([&] {
    result = run_task_set(runtime, std::move(tasks), 3, Pacing::Window,
                          [&](const TaskOutcome& outcome) -> Expected<void> {
                            judged.push_back(outcome.index);
                            spawned_at_verdict.push_back(runtime.count());
                            return outcome.result;
                          });
  });
  runtime.wait_for(1)();
  runtime.wait_for(2)();
  runtime.wait_for(0)();
  // Each later task can be fetched only once it has been spawned, so wait_for also keeps this loop
  // in step with the collector.
  for (std::size_t i = 3; i < 6; ++i) runtime.wait_for(i)();
  collector.join();

  EXPECT_TRUE(result);
  // The runtime's i-th task is task i: the order of starting is the list's.
  EXPECT_THAT(judged, ElementsAre(1, 2, 0, 3, 4, 5));
  // The first verdict sees the opening three tasks. Each of the next three sees one more, started
  // by the ending before it; after six there is nothing left to start.
  EXPECT_THAT(spawned_at_verdict, ElementsAre(3, 4, 5, 6, 6, 6));
  EXPECT_EQ(runtime.count(), 6u);
}

TEST(TaskSet, FirstFailureStopsTheBatchAndStartsNoFurtherBatch) {
  ManualRuntime runtime;
  Judged judged;
  bool late_task_body_ran = false;
  bool waiting_task_saw_stop = false;
  std::promise<void> waiting_task_entered;
  std::vector<BatchTask> tasks;
  tasks.push_back([](std::stop_token) -> Expected<void> { return fail("first failure"); });
  // Spawned with the first batch but run only after the failure, so its body must be skipped.
  tasks.push_back([&](std::stop_token) -> Expected<void> {
    late_task_body_ran = true;
    return {};
  });
  tasks.push_back([&](std::stop_token stop) -> Expected<void> {
    waiting_task_entered.set_value();
    // Polled rather than waited for on a condition variable of its own, whose stop wake-up
    // is the thread library's business (winpthreads under wine has lost it under load).
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    waiting_task_saw_stop = true;
    return fail("stopped");
  });
  tasks.push_back(succeed());  // second batch

  Expected<void> result;
  std::thread collector([&] {
    result = run_task_set(runtime, std::move(tasks), 3, Pacing::Batches, judged.judge());
  });
  // Needs a thread of its own, as this task does not return until stop is requested.
  std::thread waiting(runtime.wait_for(2));
  // The failure may come only once task 2 is inside its body; otherwise that body might be skipped
  // and never see the stop.
  waiting_task_entered.get_future().wait();
  runtime.wait_for(0)();
  waiting.join();  // returns only once stop has been requested
  runtime.wait_for(1)();
  collector.join();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "first failure");
  EXPECT_TRUE(waiting_task_saw_stop);
  EXPECT_FALSE(late_task_body_ran);
  // Endings after the first failure are not judged, so the "stopped" error of task 2 cannot
  // replace it.
  EXPECT_THAT(judged.indices, ElementsAre(0));
  // The three tasks of the first batch; the fourth was never handed to the runtime.
  EXPECT_EQ(runtime.count(), 3u);
}

// Task 3 is spawned when task 1 ends, but the failure of task 2 comes before it begins.
TEST(TaskSet, InAWindowTheFirstFailureEndsTheSetAndNothingStartsAfterIt) {
  ManualRuntime runtime;
  Judged judged;
  bool late_task_body_ran = false;
  bool waiting_task_saw_stop = false;
  std::promise<void> waiting_task_entered;
  std::vector<BatchTask> tasks;
  tasks.push_back([&](std::stop_token stop) -> Expected<void> {
    waiting_task_entered.set_value();
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    waiting_task_saw_stop = true;
    return fail("stopped");
  });
  tasks.push_back(succeed());
  tasks.push_back([](std::stop_token) -> Expected<void> { return fail("first failure"); });
  tasks.push_back([&](std::stop_token) -> Expected<void> {
    late_task_body_ran = true;
    return {};
  });
  tasks.push_back(succeed());
  tasks.push_back(succeed());

  Expected<void> result;
  std::thread collector(
      [&] { result = run_task_set(runtime, std::move(tasks), 3, Pacing::Window, judged.judge()); });
  std::thread waiting(runtime.wait_for(0));
  waiting_task_entered.get_future().wait();
  runtime.wait_for(1)();
  // Returns only once task 1's success has been handled and task 3 spawned in its place. Task 3 is
  // held back here so that it begins after the failure.
  auto spawned_after_success = runtime.wait_for(3);
  runtime.wait_for(2)();
  waiting.join();  // returns only once stop has been requested
  spawned_after_success();
  collector.join();

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "first failure");
  EXPECT_TRUE(waiting_task_saw_stop);
  EXPECT_FALSE(late_task_body_ran);
  EXPECT_THAT(judged.indices, ElementsAre(1, 2));
  // Three opening tasks and the one started by task 1's ending; tasks 4 and 5 were never spawned.
  EXPECT_EQ(runtime.count(), 4u);
}

TEST(TaskSet, JudgeCanFailASuccessfulTask) {
  ManualRuntime runtime;
  Judged judged;
  Expected<void> result;
  std::thread collector([&] {
    result = run_task_set(runtime, {succeed(), succeed(), succeed()}, 2, Pacing::Batches,
                          judged.judge(1));
  });
  runtime.wait_for(1)();
  // Ends after the judge's refusal of task 1 or along with it, but its outcome is no longer
  // judged.
  runtime.wait_for(0)();
  collector.join();
  ASSERT_FALSE(result);
  // The judge's verdict decides the result, although each task that ran returned success.
  EXPECT_EQ(result.error(), "judged failure");
  EXPECT_THAT(judged.indices, ElementsAre(1));
  EXPECT_EQ(runtime.count(), 2u);
}

TEST(TaskSet, ATaskTheRuntimeCannotStartIsReportedAsNotRun) {
  ThrowingRuntime runtime;
  Judged judged;
  std::string message;
  auto result = run_task_set(runtime, {succeed(), succeed()}, 5, Pacing::Window,
                             [&](const TaskOutcome& outcome) -> Expected<void> {
                               // The runtime's exception must arrive as an ordinary failed
                               // outcome, with its text after a fixed prefix, instead of leaving
                               // run_task_set.
                               message = outcome.result.error();
                               EXPECT_FALSE(outcome.ran);
                               return outcome.result;
                             });
  ASSERT_FALSE(result);
  EXPECT_EQ(message, "task could not be started: no threads left");
}

TEST(TaskSet, EmptySetSucceedsWithoutJudging) {
  ManualRuntime runtime;
  Judged judged;
  // Called on the test thread itself: ManualRuntime runs nothing by itself, so waiting for any
  // task would hang here.
  EXPECT_TRUE(run_task_set(runtime, {}, 8, Pacing::Window, judged.judge()));
  EXPECT_TRUE(judged.indices.empty());
  EXPECT_EQ(runtime.count(), 0u);
}

}  // namespace
}  // namespace drovanta
