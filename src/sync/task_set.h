#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/expected.h"
#include "platform/services.h"

namespace drovanta {

// A unit of work of a batch. It should return soon after `stop` is requested, at its next wait.
using BatchTask = std::function<Expected<void>(std::stop_token stop)>;

// How one task of a batch ended.
struct TaskOutcome {
  std::size_t index = 0;  // position in the task list given to run_in_batches
  bool ran = false;       // false: stop was requested before the task started, so it never ran
  Expected<void> result;  // the task's own result when it ran
};

// Judges one outcome; the first failure it returns ends the whole set.
using OutcomeJudge = std::function<Expected<void>(const TaskOutcome& outcome)>;

// The text given for a task that never ran.
inline constexpr const char* kTaskNotStarted = "task was cancelled before it started";

// Runs the tasks in consecutive batches of `batch_size` on the runtime. The tasks of one batch
// run at the same time; their outcomes reach `judge` on the calling thread in the order in which
// the tasks finish; the next batch starts only when every task of the current one has finished.
// The first failure of `judge` requests stop (a task not yet started then does not start), the
// rest of the batch is waited for without being judged, no later batch starts, and that failure
// is returned. The calling thread blocks until the batch it is in has fully ended.
Expected<void> run_in_batches(TaskRuntime& runtime, std::vector<BatchTask> tasks,
                              std::size_t batch_size, const OutcomeJudge& judge);

}  // namespace drovanta
