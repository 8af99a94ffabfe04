/*
 * Builds the time-outs and the retry policy from their defaults, letting an environment value
 * shorten one limit of each under automation. The overloads without parameters read the
 * environment and pass it to those that take the values, which can thus be called without touching
 * it.
 */
#include "net/run_timeouts.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/automation.h"

namespace drovanta {
namespace {

// A whole number of seconds from 1 to `most`, under automation only.
std::optional<std::chrono::seconds> test_seconds(bool automation, const char* value,
                                                 std::chrono::seconds most) {
  if (!automation || value == nullptr) return std::nullopt;
  const std::string_view text(value);
  long long seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The number must fill the whole text, so "5s" and an empty value are turned down rather than
  // read in part.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (seconds < 1 || seconds > most.count()) return std::nullopt;
  return std::chrono::seconds(seconds);
}

}  // namespace

HttpTimeouts run_timeouts(bool automation, const char* stall_seconds) {
  HttpTimeouts timeouts;
  // The default still stands in `timeouts` here and serves as the upper bound, so the value can
  // lower it but not raise it.
  if (auto seconds = test_seconds(automation, stall_seconds, timeouts.stalled)) {
    timeouts.stalled = *seconds;
  }
  return timeouts;
}

HttpTimeouts run_timeouts() {
  return run_timeouts(automation_enabled(), std::getenv("DROVANTA_STALL_SECONDS"));
}

RetryPolicy run_retry_policy(bool automation, const char* patience_seconds) {
  RetryPolicy policy;
  // The bound is needed in whole seconds: a patience of five minutes gives 300.
  const auto most = std::chrono::duration_cast<std::chrono::seconds>(policy.patience);
  if (auto seconds = test_seconds(automation, patience_seconds, most)) policy.patience = *seconds;
  return policy;
}

RetryPolicy run_retry_policy() {
  return run_retry_policy(automation_enabled(), std::getenv("DROVANTA_RETRY_PATIENCE_SECONDS"));
}

}  // namespace drovanta
