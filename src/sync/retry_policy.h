#pragma once

#include <chrono>
#include <optional>
#include <stop_token>

namespace drovanta {

// How requests that failed in a way that may pass are tried again: up to `retries` more times,
// after first_delay, then twice and four times that, each plus up to a quarter more at random
// (so that many players do not come back at the same instant). A server's Retry-After is
// honoured instead, up to 30 seconds. No retries: every failure is final at once.
struct RetryPolicy {
  int retries = DROVANTA_TRANSFER_RETRIES;
  std::chrono::milliseconds first_delay{1000};
};

// The wait before the given retry (1 for the first).
std::chrono::milliseconds retry_delay(const RetryPolicy& policy, int retry,
                                      std::optional<std::chrono::seconds> retry_after);

// Statuses that say "not now" rather than "never": 408, 429, 500, 502, 503, 504.
bool is_passing_status(long status);

// Waits for the delay; false when `stop` was requested first.
bool wait_unless_stopped(std::chrono::milliseconds delay, std::stop_token stop);

}  // namespace drovanta
