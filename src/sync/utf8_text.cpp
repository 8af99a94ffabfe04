/*
 * Cuts, trims and filters UTF-8 text one code point at a time with ICU's macros. Each loop decodes
 * at a byte offset and moves by as many bytes as the macro consumed; malformed input comes back as
 * a negative code point and is handled without failing.
 */
#include "sync/utf8_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace drovanta {
namespace {

// ICU's macros take int32_t offsets; longer texts are walked in windows of this size.
int32_t clamp_length(std::size_t length) {
  return length > std::size_t(INT32_MAX) ? INT32_MAX : int32_t(length);
}

// The macros give a negative value for malformed bytes; these are not white space, so trimming
// stops at them.
bool is_white_space(UChar32 c) {
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t chars = 0; chars < count && offset < text.size(); ++chars) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + offset);
    int32_t length = clamp_length(text.size() - offset);
    int32_t index = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, index, length, c);
    // Moves by whole characters: with "äb" and a count of 1 the offset becomes 2, and both bytes
    // of ä are kept.
    offset += std::size_t(index);
  }
  return text.substr(0, offset);
}

std::string trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t begin = 0;
  while (begin < text.size()) {
    int32_t index = 0;
    UChar32 c = 0;
    U8_NEXT(bytes + begin, index, clamp_length(text.size() - begin), c);
    if (!is_white_space(c)) break;
    begin += std::size_t(index);
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back over one character; U8_PREV needs the start offset as int32_t.
    std::size_t window_start = end - std::min<std::size_t>(end - begin, 4);
    // Four bytes are the longest UTF-8 character, so the window holds the whole last one.
    int32_t index = int32_t(end - window_start);
    UChar32 c = 0;
    U8_PREV(bytes + window_start, 0, index, c);
    if (!is_white_space(c)) break;
    end = window_start + std::size_t(index);
  }
  return std::string(text.substr(begin, end - begin));
}

std::string without_control_chars(std::string_view text) {
  std::string printable;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + offset);
    int32_t index = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, index, clamp_length(text.size() - offset), c);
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
