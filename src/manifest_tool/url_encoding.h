#pragma once

#include <string>
#include <string_view>

#include "common/expected.h"
#include "published/base_url.h"

namespace drovanta {

// One path segment percent-encoded as RFC 3986 asks: A-Z a-z 0-9 - . _ ~ stay, every other byte
// of the UTF-8 text becomes %XX with upper-case hexadecimal digits.
std::string percent_encode_segment(std::string_view segment);

// The URL of a file: the checked base, one '/', then the name's '/'-separated segments, each
// percent-encoded.
std::string file_url(std::string_view base, std::string_view name);

}  // namespace drovanta
