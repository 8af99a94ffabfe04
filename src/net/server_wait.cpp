/*
 * Words a server failure for the player and carries out the wait before a retry, announcing longer
 * waits by an event at each end.
 */
#include "net/server_wait.h"

#include "common/json.h"

namespace drovanta {

std::string server_fault_text(HttpFailureKind kind, long status) {
  // A status proves that the server answered, so it outweighs the kind of failure.
  if (status != 0) return "The server is not available (" + status_text(status) + ")";
  if (kind == HttpFailureKind::Request) return "Cannot reach the server";
  return "The connection to the server was lost";
}

bool wait_for_server(const RetryPolicy& policy, const RetryWatch& watch, const std::string& target,
                     const std::string& message, std::chrono::milliseconds delay) {
  // Read before the page hears of the wait, so that a "try now" at once is not lost.
  const std::uint64_t requests = watch.control ? watch.control->retry_requests() : 0;
  // One flag governs both events, so a wait that was announced is also ended, even when a stop
  // cuts it short.
  const bool told = watch.events && delay >= policy.shown_from;
  if (told) {
    // Rounded up, so 2300 ms is told as 3 seconds.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(delay).count();
    watch.events->emit(kServerWaitEvent,
                       Json{{"target", target}, {"message", message}, {"seconds", seconds}});
  }
  const bool waited = watch.control ? watch.control->wait_to_retry(requests, delay, watch.stop)
                                    : wait_unless_stopped(delay, watch.stop);
  if (told) watch.events->emit(kServerWaitEndedEvent, Json{{"target", target}});
  return waited;
}

}  // namespace drovanta
