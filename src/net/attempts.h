#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "common/expected.h"
#include "net/download_control.h"
#include "net/http_client.h"
#include "net/retry_policy.h"
#include "net/server_wait.h"

namespace drovanta {

// How one attempt ended.
enum class AttemptKind {
  Done,         // all there was to do is done
  Progressed,   // its part is done and more remains: the next attempt follows at once
  Passing,      // failed in a way that may pass: tried again after a wait, as the policy says
  Final,        // failed for good
  Interrupted,  // cut short by a pause or the stop; the loop tells which
};

// Every member has a default, so that an outcome names only what it knows.
struct AttemptOutcome {
  AttemptKind kind = AttemptKind::Done;
  std::string message = {};  // why it failed
  std::optional<std::chrono::seconds> retry_after = std::nullopt;
  std::string fault = {};  // the player's words for the failure, shown during the wait
  bool gained = false;     // it brought what no earlier attempt had: the count starts again
};

// How a run of attempts ended.
enum class AttemptsEnd { Done, Failed, Cancelled };

struct AttemptsResult {
  AttemptsEnd end = AttemptsEnd::Done;
  std::string message;  // the last failure's, when Failed

  // The failure's message; "Download cancelled" when the attempts were stopped.
  Expected<void> expected() const;
};

// Who the attempts are for and how their failures are told.
struct AttemptTarget {
  std::string name;  // the target of the waits for the server
  // The log line of a failure that is tried again: "{log_prefix}: {message}; trying again in
  // 1.2s", then " (N of M)" when counted.
  std::string log_prefix;
  bool counted = true;
  // A pause of the control ends the attempt and holds the next one back; otherwise a pause is
  // not heard of.
  bool pausable = true;
};

// What one attempt is given: its own stop (the watch's stop, and the pause when pausable) and
// the speed limit.
class AttemptScope {
 public:
  AttemptScope(std::stop_token stop, DownloadControl* control)
      : stop_(std::move(stop)), control_(control) {}
  std::stop_token stop() const { return stop_; }
  // Takes `bytes` from the speed limit's allowance, waiting while it is overdrawn; returns at
  // once when the attempt is stopped.
  void take_allowance(std::size_t bytes) const {
    if (control_) control_->take_allowance(bytes, stop_);
  }

 private:
  std::stop_token stop_;
  DownloadControl* control_;
};

using AttemptFunction = std::function<AttemptOutcome(const AttemptScope&)>;

// Makes attempts until one is Done, a failure is final, or the watch's stop ends them. A Passing
// failure is tried again after the streak's wait (Retry-After honoured), logged and told to the
// watch (see wait_for_server); only an attempt that gained starts the count again. An
// interrupted attempt that was paused does not count: the next waits for the resume. The streak
// may serve several runs of attempts at one target, so that they share one patience.
AttemptsResult run_attempts(RetryStreak& streak, const RetryWatch& watch,
                            const AttemptTarget& target, const AttemptFunction& attempt);
// The same with a streak of its own.
AttemptsResult run_attempts(const RetryPolicy& policy, const RetryWatch& watch,
                            const AttemptTarget& target, const AttemptFunction& attempt);

// One attempt and no retry.
inline constexpr RetryPolicy kSingleAttempt{0};

// get_small by the attempt loop: a refusal with a passing status or a failure of the network
// that may pass is tried again as `policy` says (as the target `url`). Returns the last
// attempt's body; stopped during a wait, a failure of the kind Cancelled.
SmallBody fetch_small_body(HttpClient& client, const std::string& url, std::size_t max_bytes,
                           const RetryPolicy& policy, const RetryWatch& watch = {});

}  // namespace drovanta
