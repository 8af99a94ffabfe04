#pragma once

#include <string_view>

namespace drovanta {

// An unrecoverable failure: the message goes to standard error and the process ends at once,
// with no clean-up.
[[noreturn]] void fatal(std::string_view message);

}  // namespace drovanta
