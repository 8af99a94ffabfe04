/*
 * Runs an attempt again and again until it succeeds, fails for good or is stopped. Each round
 * waits out a pause, makes the attempt under a stop of its own, and lets the outcome's kind decide
 * whether to go on at once, wait as the retry streak says, or end. fetch_small_body puts a small
 * download through this loop by translating each response into such an outcome.
 */
#include "net/attempts.h"

#include <fmt/format.h>

#include "platform/diag.h"

namespace drovanta {
namespace {

AttemptsResult cancelled() {
  return {AttemptsEnd::Cancelled, ""};
}

// One attempt, with a stop of its own that the watch's stop and (when pausable) a pause trigger.
AttemptOutcome attempt_once(const RetryWatch& watch, const AttemptTarget& target,
                            const AttemptFunction& attempt) {
  std::stop_source attempt_stop;
  // Declared after attempt_stop, so the callbacks are gone before the source they refer to. If the
  // stop was requested earlier, the callback runs right here and the attempt starts out stopped.
  std::stop_callback on_stop(watch.stop, [&] { attempt_stop.request_stop(); });
  const bool pausable = target.pausable && watch.control;
  std::optional<std::stop_callback<std::function<void()>>> on_pause;
  if (pausable) {
    on_pause.emplace(watch.control->pause_token(),
                     std::function<void()>([&] { attempt_stop.request_stop(); }));
  }
  return attempt(AttemptScope(attempt_stop.get_token(), watch.control));
}

}  // namespace

Expected<void> AttemptsResult::expected() const {
  switch (end) {
    case AttemptsEnd::Done:
      return {};
    case AttemptsEnd::Failed:
      return fail(message);
    case AttemptsEnd::Cancelled:
      break;
  }
  return fail(kDownloadCancelled);
}

AttemptsResult run_attempts(RetryStreak& streak, const RetryWatch& watch,
                            const AttemptTarget& target, const AttemptFunction& attempt) {
  const RetryPolicy& policy = streak.policy();
  const bool pausable = target.pausable && watch.control;
  for (;;) {
    if (pausable && !watch.control->wait_while_paused(watch.stop)) return cancelled();
    AttemptOutcome outcome = attempt_once(watch, target, attempt);
    if (outcome.kind == AttemptKind::Done) return {};
    // Progress neither waits nor touches the streak. A stop is not looked at here; the next
    // attempt receives it through its scope.
    if (outcome.kind == AttemptKind::Progressed) continue;
    // Comes before the failure is judged, so even a final failure counts as cancelled once the
    // stop is requested.
    if (watch.stop.stop_requested()) return cancelled();
    if (outcome.kind == AttemptKind::Interrupted) {
      // Not stopped, so paused; without a pause to wait for, nothing else cuts an attempt.
      if (pausable) continue;
      return cancelled();
    }
    // No delay means the end: either the failure is final, or the streak grants no further wait.
    const auto delay = outcome.kind == AttemptKind::Passing
                           ? streak.next_wait(outcome.gained, outcome.retry_after)
                           : std::nullopt;
    if (!delay) return {AttemptsEnd::Failed, std::move(outcome.message)};
    std::string line = fmt::format("{}: {}; trying again in {:.1f}s", target.log_prefix,
                                   outcome.message, std::chrono::duration<double>(*delay).count());
    if (target.counted) line += fmt::format(" ({} of {})", streak.failures(), policy.retries);
    diag::err(line);
    if (!wait_for_server(policy, watch, target.name, outcome.fault, *delay)) return cancelled();
  }
}

AttemptsResult run_attempts(const RetryPolicy& policy, const RetryWatch& watch,
                            const AttemptTarget& target, const AttemptFunction& attempt) {
  RetryStreak streak(policy);
  return run_attempts(streak, watch, target, attempt);
}

SmallBody fetch_small_body(HttpClient& client, const std::string& url, std::size_t max_bytes,
                           const RetryPolicy& policy, const RetryWatch& watch) {
  SmallBody body;
  // Counted but not pausable: a pause neither cuts this download nor holds it back.
  const AttemptTarget target{url, "Attempt failed for " + url, true, false};
  const auto result = run_attempts(policy, watch, target, [&](const AttemptScope& scope) {
    // Each attempt overwrites the body, so the last one's is left for the caller.
    body = get_small(client, url, max_bytes, scope.stop());
    if (body.refused_status) {
      const bool passing = is_passing_status(*body.refused_status);
      return AttemptOutcome{passing ? AttemptKind::Passing : AttemptKind::Final,
                            "the server answered " + status_text(*body.refused_status),
                            body.retry_after,
                            server_fault_text(HttpFailureKind::Callback, *body.refused_status)};
    }
    if (body.too_large) return AttemptOutcome{AttemptKind::Final, "too large"};
    if (!body.failure) return AttemptOutcome{};
    const HttpFailure& failure = *body.failure;
    // As the target is not pausable, Interrupted makes the loop return Cancelled.
    const AttemptKind kind = failure.kind == HttpFailureKind::Cancelled ? AttemptKind::Interrupted
                             : failure.transient                        ? AttemptKind::Passing
                                                                        : AttemptKind::Final;
    return AttemptOutcome{kind, failure.message, std::nullopt, server_fault_text(failure.kind, 0)};
  });
  // After a stop during a wait, the body still holds the earlier failure, such as a refusal with
  // 503. It is replaced so that the caller sees a cancellation.
  if (result.end == AttemptsEnd::Cancelled &&
      (!body.failure || body.failure->kind != HttpFailureKind::Cancelled)) {
    body = SmallBody{};
    body.failure = HttpFailure{HttpFailureKind::Cancelled, kDownloadCancelled};
  }
  return body;
}

}  // namespace drovanta
