#pragma once

#include "sync/http_client.h"

namespace drovanta {

// The time-outs of the commands' requests. Under automation, DROVANTA_STALL_SECONDS (a whole
// number of seconds from 1 up to the default) shortens the stall limit, so that a test sees a
// silent server fail in a second; without automation, or with any other value, the defaults hold,
// so nothing left in a player's environment can cut a slow download short.
HttpTimeouts run_timeouts(bool automation, const char* stall_seconds);

// The same from the process's environment.
HttpTimeouts run_timeouts();

}  // namespace drovanta
