#include "sync/task_set.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace drovanta {
namespace {

// Where the tasks of a set leave their outcomes. Shared with the tasks, so it outlives a caller
// that stops waiting (which only happens when the whole process ends).
struct TaskMailbox {
  std::mutex mutex;
  std::condition_variable finished_one;
  std::deque<TaskOutcome> finished;

  void deliver(TaskOutcome outcome) {
    {
      std::lock_guard guard(mutex);
      finished.push_back(std::move(outcome));
    }
    finished_one.notify_one();
  }

  TaskOutcome take_next() {
    std::unique_lock lock(mutex);
    finished_one.wait(lock, [this] { return !finished.empty(); });
    TaskOutcome outcome = std::move(finished.front());
    finished.pop_front();
    return outcome;
  }
};

void spawn_task(TaskRuntime& runtime, const std::shared_ptr<TaskMailbox>& mailbox,
                std::size_t index, BatchTask task, std::stop_token stop) {
  runtime.spawn([mailbox, index, task = std::move(task), stop] {
    TaskOutcome outcome;
    outcome.index = index;
    if (stop.stop_requested()) {
      outcome.result = fail(kTaskNotStarted);
    } else {
      outcome.ran = true;
      outcome.result = task(stop);
    }
    mailbox->deliver(std::move(outcome));
  });
}

// A runtime that cannot start the task (no thread left) reports it as a task that never ran,
// so the set still collects one outcome per task it started.
void start_task(TaskRuntime& runtime, const std::shared_ptr<TaskMailbox>& mailbox,
                std::size_t index, BatchTask task, std::stop_token stop) {
  try {
    spawn_task(runtime, mailbox, index, std::move(task), std::move(stop));
  } catch (const std::exception& error) {
    TaskOutcome outcome;
    outcome.index = index;
    outcome.result = fail(std::string("task could not be started: ") + error.what());
    mailbox->deliver(std::move(outcome));
  }
}

}  // namespace

Expected<void> run_task_set(TaskRuntime& runtime, std::vector<BatchTask> tasks, std::size_t width,
                            Pacing pacing, const OutcomeJudge& judge) {
  width = std::max<std::size_t>(width, 1);
  std::stop_source stop;
  std::optional<Failure> first_failure;
  auto mailbox = std::make_shared<TaskMailbox>();
  std::size_t next = 0;
  std::size_t running = 0;

  auto start_more = [&] {
    if (first_failure || (pacing == Pacing::Batches && running > 0)) return;
    for (; next < tasks.size() && running < width; ++next, ++running) {
      start_task(runtime, mailbox, next, std::move(tasks[next]), stop.get_token());
    }
  };
  start_more();
  while (running > 0) {
    TaskOutcome outcome = mailbox->take_next();
    --running;
    if (!first_failure) {
      Expected<void> verdict = judge(outcome);
      if (!verdict) {
        first_failure = verdict.failure();
        stop.request_stop();
      }
    }
    start_more();
  }
  if (first_failure) return *first_failure;
  return {};
}

}  // namespace drovanta
