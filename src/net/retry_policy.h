#pragma once

#include <chrono>
#include <optional>
#include <stop_token>

namespace drovanta {

// How requests that failed in a way that may pass are tried again: up to `retries` times in a
// row while nothing new arrives, after first_delay, then twice, four times that and so on up to
// longest_delay, each with a little at random (so that many players do not come back at the same
// instant). A server's Retry-After is honoured instead, up to longest_delay. No retry begins once
// a run of failures has lasted `patience`. No retries: every failure is final at once.
struct RetryPolicy {
  int retries = DROVANTA_TRANSFER_RETRIES;
  std::chrono::milliseconds first_delay{1000};
  std::chrono::milliseconds longest_delay{30'000};
  std::chrono::milliseconds patience{std::chrono::minutes(5)};
  // Waits from this long on are told to the player; a short one (after a single reset) is not.
  std::chrono::milliseconds shown_from{2000};
};

// The wait before the given retry (1 for the first).
std::chrono::milliseconds retry_delay(const RetryPolicy& policy, int retry,
                                      std::optional<std::chrono::seconds> retry_after);

// The failures in a row of one transfer (or of the manifest fetch) since it last gained a byte.
class RetryStreak {
 public:
  explicit RetryStreak(const RetryPolicy& policy) : policy_(policy) {}

  // After an attempt that failed in a way that may pass: the wait before the next one, or none
  // when the failure is final. `gained`: the attempt brought bytes beyond all that earlier
  // attempts had brought; only that starts the count again, so a server that breaks at the same
  // byte every time is given up on as one that never answers.
  std::optional<std::chrono::milliseconds> next_wait(
      bool gained, std::optional<std::chrono::seconds> retry_after);

  // The failures in a row so far (the retry the wait comes before).
  int failures() const { return failures_; }
  const RetryPolicy& policy() const { return policy_; }

 private:
  using Clock = std::chrono::steady_clock;
  RetryPolicy policy_;
  int failures_ = 0;
  Clock::time_point began_;
  std::chrono::milliseconds waited_{0};  // the waits granted since
};

// Statuses that say "not now" rather than "never": 408, 429, 500, 502, 503, 504.
bool is_passing_status(long status);

// Waits for the delay; false when `stop` was requested first.
bool wait_unless_stopped(std::chrono::milliseconds delay, std::stop_token stop);

}  // namespace drovanta
