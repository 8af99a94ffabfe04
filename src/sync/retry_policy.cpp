/*
 * Works out how long to wait before a retry, which HTTP statuses deserve one, and performs the
 * wait so that a stop request can cut it short.
 */
#include "sync/retry_policy.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>

namespace drovanta {

std::chrono::milliseconds retry_delay(const RetryPolicy& policy, int retry,
                                      std::optional<std::chrono::seconds> retry_after) {
  constexpr std::chrono::milliseconds kLongestServerWait = std::chrono::seconds(30);
  if (retry_after) return std::min<std::chrono::milliseconds>(*retry_after, kLongestServerWait);
  static thread_local std::minstd_rand jitter{std::random_device{}()};
  // The clamp caps the factor at 1024. With a first delay of 1000 ms, retry 3 gives 4000 ms, plus
  // 0 to 1000 ms of jitter.
  const auto base = policy.first_delay * (1 << std::clamp(retry - 1, 0, 10));
  return base + std::chrono::milliseconds(jitter() % (base.count() / 4 + 1));
}

bool is_passing_status(long status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
         status == 504;
}

bool wait_unless_stopped(std::chrono::milliseconds delay, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  // The predicate stays false, so only the time-out or a stop ends the wait.
  never_notified.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace drovanta
