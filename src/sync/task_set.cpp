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

// Where the tasks of one batch leave their outcomes. Shared with the tasks, so it outlives a
// caller that stops waiting (which only happens when the whole process ends).
struct BatchMailbox {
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

void spawn_task(TaskRuntime& runtime, const std::shared_ptr<BatchMailbox>& mailbox,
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
// so the batch still collects one outcome per task.
void start_task(TaskRuntime& runtime, const std::shared_ptr<BatchMailbox>& mailbox,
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

Expected<void> run_in_batches(TaskRuntime& runtime, std::vector<BatchTask> tasks,
                              std::size_t batch_size, const OutcomeJudge& judge) {
  batch_size = std::max<std::size_t>(batch_size, 1);
  std::stop_source stop;
  std::optional<Failure> first_failure;

  for (std::size_t begin = 0; begin < tasks.size() && !first_failure; begin += batch_size) {
    const std::size_t end = std::min(tasks.size(), begin + batch_size);
    auto mailbox = std::make_shared<BatchMailbox>();
    for (std::size_t i = begin; i < end; ++i) {
      start_task(runtime, mailbox, i, std::move(tasks[i]), stop.get_token());
    }
    for (std::size_t collected = begin; collected < end; ++collected) {
      TaskOutcome outcome = mailbox->take_next();
      if (first_failure) continue;
      Expected<void> verdict = judge(outcome);
      if (!verdict) {
        first_failure = verdict.failure();
        stop.request_stop();
      }
    }
  }
  if (first_failure) return *first_failure;
  return {};
}

}  // namespace drovanta
