#pragma once

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Helpers over UTF-8 text that work on Unicode scalar values, not bytes. They use ICU, which every
// library that includes this header links (settings, sync and what builds on them).
namespace drovanta {
namespace utf8_detail {

// ICU's macros take int32_t offsets; longer texts are walked in windows of this size.
inline int32_t clamp_length(std::size_t length) {
  return length > std::size_t(INT32_MAX) ? INT32_MAX : int32_t(length);
}

inline bool is_white_space(UChar32 c) {
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

inline icu::UnicodeString unicode_from(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace utf8_detail

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
inline bool is_valid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  if (static_cast<std::size_t>(length) != bytes.size()) return false;
  int32_t offset = 0;
  while (offset < length) {
    UChar32 c;
    U8_NEXT(data, offset, length, c);
    if (c < 0) return false;
  }
  return true;
}

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
inline std::string to_valid_utf8(std::string_view bytes) {
  std::string text;
  utf8_detail::unicode_from(bytes).toUTF8String(text);
  return text;
}

// Unicode lower-casing (root locale), as digests and names that ignore case are compared.
inline std::string lower_case(std::string_view text) {
  auto unicode = utf8_detail::unicode_from(text);
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

// The longest prefix of `text` holding at most `count` characters. A malformed byte counts as
// one character, so the cut never fails.
inline std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t chars = 0; chars < count && offset < text.size(); ++chars) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + offset);
    const int32_t length = utf8_detail::clamp_length(text.size() - offset);
    int32_t index = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, index, length, c);
    offset += std::size_t(index);
  }
  return text.substr(0, offset);
}

// `text` without leading and trailing Unicode White_Space characters.
inline std::string trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t begin = 0;
  while (begin < text.size()) {
    int32_t index = 0;
    UChar32 c = 0;
    U8_NEXT(bytes + begin, index, utf8_detail::clamp_length(text.size() - begin), c);
    if (!utf8_detail::is_white_space(c)) break;
    begin += std::size_t(index);
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back over one character; U8_PREV needs the start offset as int32_t.
    const std::size_t window_start = end - std::min<std::size_t>(end - begin, 4);
    auto index = int32_t(end - window_start);
    UChar32 c = 0;
    U8_PREV(bytes + window_start, 0, index, c);
    if (!utf8_detail::is_white_space(c)) break;
    end = window_start + std::size_t(index);
  }
  return std::string(text.substr(begin, end - begin));
}

// `text` fit to be printed: control characters (Unicode Cc) removed, each malformed byte
// sequence replaced by U+FFFD.
inline std::string without_control_chars(std::string_view text) {
  std::string printable;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + offset);
    int32_t index = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, index, utf8_detail::clamp_length(text.size() - offset), c);
    if (c < 0) {
      printable += "\xEF\xBF\xBD";  // U+FFFD
    } else if (u_charType(c) != U_CONTROL_CHAR) {
      printable.append(text.substr(offset, std::size_t(index)));
    }
    offset += std::size_t(index);
  }
  return printable;
}

}  // namespace drovanta
