#pragma once

#include <string>
#include <string_view>

// The texts of HTTP status codes, as messages and log lines name them.

namespace drovanta {

// The standard reason phrase of a status code, or empty when it has none.
std::string_view reason_phrase(long status);

// The code and its reason phrase as logged and reported: "404 Not Found",
// "599 <unknown status code>".
std::string status_text(long status);

}  // namespace drovanta
