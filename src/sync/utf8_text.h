#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small helpers over UTF-8 text that count Unicode scalar values, not bytes.
namespace drovanta {

// The longest prefix of `text` holding at most `count` characters. A malformed byte counts as
// one character, so the cut never fails.
std::string_view first_chars(std::string_view text, std::size_t count);

// `text` without leading and trailing Unicode White_Space characters.
std::string trim_white_space(std::string_view text);

// `text` fit to be printed: control characters (Unicode Cc) removed, each malformed byte
// sequence replaced by U+FFFD.
std::string without_control_chars(std::string_view text);

}  // namespace drovanta
