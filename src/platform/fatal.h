#pragma once

#include <string_view>

#include "platform/diag.h"

namespace drovanta {

// Ends the process at once through the system's fail-fast mechanism: no clean-up runs and no
// handler is called. Each backend has one (files/fatal_end.cpp).
[[noreturn]] void end_process_fail_fast();

// An unrecoverable failure: the message goes to standard error and the process ends at once.
[[noreturn]] inline void fatal(std::string_view message) {
  diag::err(message);
  end_process_fail_fast();
}

// Makes std::terminate (an exception that escapes a thread or a noexcept function) end the
// process as fatal() does, with what the exception said, instead of through the C runtime's
// abort. Called first thing in main.
void route_terminate_to_fail_fast();

}  // namespace drovanta
