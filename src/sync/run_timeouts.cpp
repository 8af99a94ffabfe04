/*
 * Builds the HTTP time-outs, letting an environment value lower the stall limit under automation.
 */
#include "sync/run_timeouts.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "common/automation.h"

namespace drovanta {

HttpTimeouts run_timeouts(bool automation, const char* stall_seconds) {
  HttpTimeouts timeouts;
  if (!automation || stall_seconds == nullptr) return timeouts;
  const std::string_view text(stall_seconds);
  long long seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The number must fill the whole text: "5s" stops at the "s" and leaves the defaults, as does an
  // empty or overflowing value.
  if (error != std::errc{} || end != text.data() + text.size()) return timeouts;
  if (seconds < 1 || seconds > timeouts.stalled.count()) return timeouts;
  timeouts.stalled = std::chrono::seconds(seconds);
  return timeouts;
}

HttpTimeouts run_timeouts() {
  return run_timeouts(automation_enabled(), std::getenv("DROVANTA_STALL_SECONDS"));
}

}  // namespace drovanta
