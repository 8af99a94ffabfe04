/*
 * Decides how long to wait before another attempt and when to give up. After each failed attempt
 * RetryStreak::next_wait checks the count and the time spent, and takes the length from
 * retry_delay; the waiting itself is separate, in wait_unless_stopped.
 */
#include "net/retry_policy.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>

namespace drovanta {

std::chrono::milliseconds retry_delay(const RetryPolicy& policy, int retry,
                                      std::optional<std::chrono::seconds> retry_after) {
  const auto longest = policy.longest_delay;
  if (retry_after) return std::min<std::chrono::milliseconds>(*retry_after, longest);
  static thread_local std::minstd_rand jitter{std::random_device{}()};
  // With the defaults, retry 3 gives 4000 ms plus up to 1000. Retry 6 would give 32000, is capped
  // at 30000, and ends between 22500 and 30000. The clamp holds the factor to 1024 however high
  // the count.
  const auto base = std::min(policy.first_delay * (1 << std::clamp(retry - 1, 0, 10)), longest);
  const std::chrono::milliseconds spread(jitter() % (base.count() / 4 + 1));
  // At the longest wait the spread goes below it, so that players still come back apart.
  return base == longest ? base - spread : base + spread;
}

std::optional<std::chrono::milliseconds> RetryStreak::next_wait(
    bool gained, std::optional<std::chrono::seconds> retry_after) {
  const auto now = Clock::now();
  if (gained) failures_ = 0;
  if (failures_ == 0) {
    began_ = now;
    waited_ = {};
  }
  if (failures_ >= policy_.retries) return std::nullopt;
  const auto delay = retry_delay(policy_, failures_ + 1, retry_after);
  // The waits granted count in full, even when a "try now" cut them short.
  const auto lasted = std::max<Clock::duration>(now - began_, waited_);
  // The coming wait counts too: after 290 s of a 300 s patience, 20 s more is refused.
  if (lasted + delay > policy_.patience) return std::nullopt;
  ++failures_;
  waited_ += delay;
  return delay;
}

bool is_passing_status(long status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
         status == 504;
}

bool wait_unless_stopped(std::chrono::milliseconds delay, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  // The predicate stays false, so a spurious wake-up cannot end the wait early.
  never_notified.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace drovanta
