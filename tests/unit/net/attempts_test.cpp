/*
 * Drives run_attempts through scripted outcomes and checks how it ends, how many attempts it made,
 * what it logged and which waits it told. An outcome can end the run, go on at once, wait and
 * count as a retry, or wait for a pause to end. AnsweringEvents sits at the other end: when a wait
 * is told, it can cut the wait short or stop the run, so long waits cost no time. The pause case
 * pauses from inside an attempt and resumes from a second thread.
 */
#include "net/attempts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/services.h"
#include "support/capture_diag.h"

namespace drovanta {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// What the player does when a wait for the server is told.
enum class OnWait { Nothing, TryNow, Stop };

// Tells the waits and answers them as the case says.
struct AnsweringEvents : EventSink {
  // Borrowed, not owned: control must be set before TryNow can be answered, and stop before Stop.
  DownloadControl* control = nullptr;
  std::stop_source* stop = nullptr;
  OnWait on_wait = OnWait::Nothing;
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> told;

  void emit(const std::string& event, Json payload) override {
    {
      // Released before the answer below, because request_stop runs stop callbacks on this thread
      // and none of them should run under the lock.
      std::lock_guard guard(mutex);
      told.emplace_back(event, payload);
    }
    if (event != kServerWaitEvent) return;
    if (on_wait == OnWait::TryNow) (void)control->retry_now();
    if (on_wait == OnWait::Stop) stop->request_stop();
  }
};

// Waits of a millisecond, unless a Retry-After asks for more; only those are told.
RetryPolicy policy_of(int retries, milliseconds longest_delay = seconds(30)) {
  RetryPolicy policy;
  policy.retries = retries;
  policy.first_delay = milliseconds(1);
  policy.longest_delay = longest_delay;
  policy.patience = std::chrono::hours(1);
  policy.shown_from = seconds(1);
  return policy;
}

AttemptOutcome failure(AttemptKind kind, std::string message, bool gained = false,
                       std::optional<seconds> retry_after = std::nullopt) {
  // The message given goes to the log and the result, while the fixed text is what a told wait
  // carries.
  return {kind, std::move(message), retry_after, "The server is not available", gained};
}

AttemptOutcome passing(std::string message, bool gained = false) {
  return failure(AttemptKind::Passing, std::move(message), gained);
}

// Each member has a default, so a case names just what matters to it; designated initializers must
// keep the order of declaration.
struct Case {
  const char* name = "";
  RetryPolicy policy = {};
  // An empty entry is an attempt that succeeded and ends the run as Done.
  std::vector<AttemptOutcome> script = {};
  OnWait on_wait = OnWait::Nothing;
  bool pausable = true;
  bool counted = true;
  // The first attempt pauses the run and is cut short by it; the run is resumed later.
  bool first_pauses = false;
  AttemptsEnd end = AttemptsEnd::Done;
  std::string message = {};
  std::size_t attempts = 0;
  std::vector<std::string> log = {};
  std::vector<int> told_seconds = {};  // the seconds of every told wait
};

TEST(RunAttempts, TriesAgainWhatMayPassAsThePolicySays) {
  // With one retry allowed, a uses it up; b and c gained something, so the count starts again and
  // both log 1 of 1; d gained nothing and ends the run after four attempts. A Retry-After of 120
  // seconds is cut to the longest delay of 30. A wait of 1 ms is logged as 0.0s and, being under a
  // second, is not told.
  const std::vector<Case> cases = {
      {.name = "a final failure ends at once",
       .policy = policy_of(3),
       .script = {failure(AttemptKind::Final, "refused"), passing("never reached")},
       .end = AttemptsEnd::Failed,
       .message = "refused",
       .attempts = 1},
      {.name = "passing failures are tried again up to the count, then final",
       .policy = policy_of(2),
       .script = {passing("a"), passing("b"), passing("c"), passing("d")},
       .end = AttemptsEnd::Failed,
       .message = "c",
       .attempts = 3,
       .log = {"Attempt failed for f: a; trying again in 0.0s (1 of 2)",
               "Attempt failed for f: b; trying again in 0.0s (2 of 2)"}},
      {.name = "the log line may go without the count",
       .policy = policy_of(1),
       .script = {passing("a"), passing("b")},
       .counted = false,
       .end = AttemptsEnd::Failed,
       .message = "b",
       .attempts = 2,
       .log = {"Attempt failed for f: a; trying again in 0.0s"}},
      {.name = "only an attempt that gained starts the count again",
       .policy = policy_of(1),
       .script = {passing("a"), passing("b", true), passing("c", true), passing("d"), passing("e")},
       .end = AttemptsEnd::Failed,
       .message = "d",
       .attempts = 4,
       .log = {"Attempt failed for f: a; trying again in 0.0s (1 of 1)",
               "Attempt failed for f: b; trying again in 0.0s (1 of 1)",
               "Attempt failed for f: c; trying again in 0.0s (1 of 1)"}},
      {.name = "no retries: one attempt",
       .policy = kSingleAttempt,
       .script = {passing("a"), {}},
       .end = AttemptsEnd::Failed,
       .message = "a",
       .attempts = 1},
      {.name = "a part done goes on at once, without a wait or a count",
       .policy = policy_of(0),
       .script = {{AttemptKind::Progressed}, {AttemptKind::Progressed}, {}},
       .end = AttemptsEnd::Done,
       .attempts = 3},
      {.name = "Retry-After is honoured up to the longest delay",
       .policy = policy_of(3),
       .script = {failure(AttemptKind::Passing, "busy", false, seconds(2)),
                  failure(AttemptKind::Passing, "busier", false, seconds(120)),
                  {}},
       .on_wait = OnWait::TryNow,
       .end = AttemptsEnd::Done,
       .attempts = 3,
       .log = {"Attempt failed for f: busy; trying again in 2.0s (1 of 3)",
               "Attempt failed for f: busier; trying again in 30.0s (2 of 3)"},
       .told_seconds = {2, 30}},
      {.name = "a stop during a wait cancels",
       .policy = policy_of(3, std::chrono::minutes(10)),
       .script = {failure(AttemptKind::Passing, "a", false, seconds(60)), {}},
       .on_wait = OnWait::Stop,
       .end = AttemptsEnd::Cancelled,
       .attempts = 1,
       .log = {"Attempt failed for f: a; trying again in 60.0s (1 of 3)"},
       .told_seconds = {60}},
      {.name = "a pause waits for the resume and does not count",
       .policy = policy_of(1),
       .script = {{AttemptKind::Interrupted}, passing("a"), passing("b")},
       .first_pauses = true,
       .end = AttemptsEnd::Failed,
       .message = "b",
       .attempts = 3,
       .log = {"Attempt failed for f: a; trying again in 0.0s (1 of 1)"}},
      {.name = "an attempt cut short where no pause is heard of was stopped",
       .policy = policy_of(3),
       .script = {{AttemptKind::Interrupted}, {}},
       .pausable = false,
       .end = AttemptsEnd::Cancelled,
       .attempts = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CaptureDiag diag;
    DownloadControl control;
    // Kept in a named variable so that what begin_run returns lives until the case ends.
    const auto run = control.begin_run();
    std::stop_source stop;
    AnsweringEvents events;
    events.control = &control;
    events.stop = &stop;
    events.on_wait = c.on_wait;
    const RetryWatch watch{&events, &control, stop.get_token()};
    const AttemptTarget target{"f", "Attempt failed for f", c.counted, c.pausable};

    std::size_t attempts = 0;
    std::thread resumer;
    // Written by the resuming thread and read by the attempt, hence atomic.
    std::atomic<bool> resumed{false};
    bool cut_by_pause = false;
    // Starts as the failing value, so the check below also fails if the second attempt does not
    // come.
    bool paused_after_pause = true;
    const auto result = run_attempts(c.policy, watch, target, [&](const AttemptScope& scope) {
      const std::size_t index = attempts++;
      if (c.first_pauses && index == 0) {
        (void)control.pause();
        // Read right after the pause: a stop must already be requested on the attempt's own token
        // when pause() returns.
        cut_by_pause = scope.stop().stop_requested();
        // Resumed a little later, so that an attempt begun without waiting would see the pause.
        resumer = std::thread([&] {
          std::this_thread::sleep_for(milliseconds(50));
          // Set before resume(), so an attempt that the resume lets go finds it true.
          resumed = true;
          (void)control.resume();
        });
      }
      if (c.first_pauses && index == 1) paused_after_pause = control.paused() || !resumed;
      // Ends the run with a message no case expects, instead of reading past the vector.
      if (index >= c.script.size()) return failure(AttemptKind::Final, "past the script");
      return c.script[index];
    });
    // A thread destroyed while joinable ends the program, and this one uses locals of this case by
    // reference.
    if (resumer.joinable()) resumer.join();

    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(diag.err(), c.log);
    if (c.first_pauses) {
      EXPECT_TRUE(cut_by_pause);
      EXPECT_FALSE(paused_after_pause);
    }
    // Other events are skipped, so the list holds the seconds of the told waits in the order they
    // came.
    std::vector<int> told_seconds;
    for (const auto& [event, payload] : events.told) {
      if (event != kServerWaitEvent) continue;
      EXPECT_EQ(payload["target"], "f");
      EXPECT_EQ(payload["message"], "The server is not available");
      told_seconds.push_back(payload["seconds"].get<int>());
    }
    EXPECT_EQ(told_seconds, c.told_seconds);
    // expected() carries the same end as a value or an error: a cancelled run gets a fixed text, a
    // failed one the message of its last attempt.
    const auto expected = result.expected();
    EXPECT_EQ(expected.ok(), c.end == AttemptsEnd::Done);
    if (c.end == AttemptsEnd::Cancelled) {
      EXPECT_EQ(expected.error(), "Download cancelled");
    }
    if (c.end == AttemptsEnd::Failed) {
      EXPECT_EQ(expected.error(), c.message);
    }
  }
}

// A stop before the first attempt, while paused, ends the attempts without one.
TEST(RunAttempts, AStopWhilePausedEndsWithoutAnAttempt) {
  DownloadControl control;
  const auto run = control.begin_run();
  ASSERT_TRUE(control.pause());
  std::stop_source stop;
  const RetryWatch watch{nullptr, &control, stop.get_token()};
  // The stop may come before run_attempts begins or while it waits for the resume; both must end
  // as Cancelled.
  std::thread stopper([&] { stop.request_stop(); });
  int attempts = 0;
  const auto result =
      run_attempts(policy_of(3), watch, {"f", "Attempt failed for f"}, [&](const AttemptScope&) {
        ++attempts;
        // A default outcome would end the run as Done, so an attempt made by mistake shows in both
        // checks.
        return AttemptOutcome{};
      });
  stopper.join();
  EXPECT_EQ(result.end, AttemptsEnd::Cancelled);
  EXPECT_EQ(attempts, 0);
}

}  // namespace
}  // namespace drovanta
