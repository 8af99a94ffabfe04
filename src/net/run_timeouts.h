#pragma once

#include "net/http_client.h"
#include "net/retry_policy.h"

namespace drovanta {

// The time-outs of the commands' requests. Under automation, DROVANTA_STALL_SECONDS (a whole
// number of seconds from 1 up to the default) shortens the stall limit, so that a test sees a
// silent server fail in a second; without automation, or with any other value, the defaults hold,
// so nothing left in a player's environment can cut a slow download short.
HttpTimeouts run_timeouts(bool automation, const char* stall_seconds);

// The same from the process's environment.
HttpTimeouts run_timeouts();

// The retry policy of the commands' requests. Under automation, DROVANTA_RETRY_PATIENCE_SECONDS
// (a whole number of seconds from 1 up to the default's) shortens how long failures in a row
// are tried again, so that a test sees a dead server fail in seconds; otherwise, as above, the
// default holds.
RetryPolicy run_retry_policy(bool automation, const char* patience_seconds);

// The same from the process's environment.
RetryPolicy run_retry_policy();

}  // namespace drovanta
