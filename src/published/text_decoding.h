#pragma once

#include <string>
#include <string_view>

#include "common/expected.h"

namespace drovanta {

// The charset parameter of a Content-Type header value ("text/json; charset=UTF-16" gives
// "UTF-16"), or empty when there is none.
std::string charset_of(std::string_view content_type);

// Decodes a response body to UTF-8 text. A byte-order mark (UTF-8, UTF-16, UTF-32) decides the
// encoding and is dropped; otherwise the Content-Type charset does, and UTF-8 when it is missing
// or names no encoding ICU knows. Malformed byte sequences become U+FFFD.
Expected<std::string> decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace drovanta
