#pragma once

#include <chrono>
#include <stop_token>
#include <string>

#include "net/download_control.h"
#include "net/http_client.h"
#include "net/retry_policy.h"
#include "platform/services.h"

namespace drovanta {

// Sent when a wait for the server that the player should know of begins, and when it ends.
inline constexpr const char* kServerWaitEvent = "server-wait";
inline constexpr const char* kServerWaitEndedEvent = "server-wait-ended";
// The target of the manifest fetch's waits; a file's waits name the file.
inline constexpr const char* kManifestTarget = "manifest";

// Who hears of the waits before retries, and who may cut them short.
struct RetryWatch {
  EventSink* events = nullptr;         // none: the waits are not told
  DownloadControl* control = nullptr;  // none: a wait always runs its course
  std::stop_token stop;
};

// What went wrong, in the player's words: the server's status when it answered one, else
// whether it could be reached at all.
std::string server_fault_text(HttpFailureKind kind, long status);

// Waits `delay` before `target` is tried again, less when the player asks to try now. A wait of
// at least policy.shown_from is told: `server-wait` {"target", "message", "seconds"} when it
// begins (the seconds rounded up), `server-wait-ended` {"target"} when it ends, however it ends.
// False when the watch's stop was requested first.
bool wait_for_server(const RetryPolicy& policy, const RetryWatch& watch, const std::string& target,
                     const std::string& message, std::chrono::milliseconds delay);

}  // namespace drovanta
