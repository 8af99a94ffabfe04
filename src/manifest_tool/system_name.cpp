#include "manifest_tool/system_name.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "common/utf8_text.h"
#include "manifest_tool/shown_name.h"

namespace drovanta {
namespace {

// UTF-16 units to UTF-8; an unpaired surrogate becomes U+FFFD, or ends the conversion when
// `strict`.
template <typename Units>
std::optional<std::string> utf16_to_utf8(const Units& units, bool strict) {
  std::string text;
  const auto length = static_cast<int32_t>(units.size());
  int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    U16_NEXT(units.data(), offset, length, c);
    if (U_IS_SURROGATE(c)) {
      if (strict) return std::nullopt;
      c = 0xfffd;
    }
    uint8_t bytes[U8_MAX_LENGTH];
    int32_t size = 0;
    U8_APPEND_UNSAFE(bytes, size, c);
    text.append(reinterpret_cast<const char*>(bytes), std::size_t(size));
  }
  return text;
}

// The system's own form of a name: bytes on Linux, UTF-16 units on Windows.
template <typename Native>
std::optional<std::string> native_to_utf8(const Native& native, bool strict) {
  if constexpr (sizeof(typename Native::value_type) == 1) {
    if (strict && !is_valid_utf8(native)) return std::nullopt;
    return std::string(native.begin(), native.end());
  } else {
    return utf16_to_utf8(native, strict);
  }
}

}  // namespace

std::optional<std::string> utf8_system_name(const std::filesystem::path& component) {
  return native_to_utf8(component.native(), true);
}

std::string shown_system_name(const std::filesystem::path& component) {
  return shown_name(native_to_utf8(component.native(), false).value_or(std::string()));
}

}  // namespace drovanta
