#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/expected.h"
#include "platform/services.h"

namespace drovanta {

// A unit of work of a task set. It should return soon after `stop` is requested, at its next wait.
using BatchTask = std::function<Expected<void>(std::stop_token stop)>;

// How one task of a set ended.
struct TaskOutcome {
  std::size_t index = 0;  // position in the task list given to run_task_set
  bool ran = false;       // false: stop was requested before the task started, so it never ran
  Expected<void> result;  // the task's own result when it ran
};

// Judges one outcome; the first failure it returns ends the whole set.
using OutcomeJudge = std::function<Expected<void>(const TaskOutcome& outcome)>;

// The text given for a task that never ran.
inline constexpr const char* kTaskNotStarted = "task was cancelled before it started";

// When a set starts its next tasks. Either way at most `width` run at once, started in list order.
enum class Pacing {
  Batches,  // consecutive batches of `width`, each once the whole previous one has finished
  Window,   // the next task as soon as any running one has finished
};

// Runs the tasks on the runtime, paced as asked. Their outcomes reach `judge` on the calling
// thread in the order in which the tasks finish. The first failure of `judge` requests stop (a
// task not yet started then does not start), the running tasks are waited for without being
// judged, no further task starts, and that failure is returned. The calling thread blocks until
// every task it started has finished.
Expected<void> run_task_set(TaskRuntime& runtime, std::vector<BatchTask> tasks, std::size_t width,
                            Pacing pacing, const OutcomeJudge& judge);

}  // namespace drovanta
