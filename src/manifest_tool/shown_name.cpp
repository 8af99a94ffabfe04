#include "manifest_tool/shown_name.h"

#include <unicode/utf8.h>

#include <cstdint>

#include <fmt/format.h>

#include "common/utf8_path.h"
#include "common/utf8_text.h"

namespace drovanta {
namespace {

// C0 and C1 controls, DEL, line and paragraph separators, and the bidirectional formatting
// characters (which can make a name read as another one).
bool is_unsafe(UChar32 c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x200e || c == 0x200f ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Walks the UTF-8 characters of the name; `visit` gets each character, or a negative value with
// the one byte that does not start a valid character.
template <typename Visit>
void for_each_character(std::string_view name, Visit visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  int32_t offset = 0;
  while (offset < length) {
    const int32_t start = offset;
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) offset = start + 1;  // one invalid byte at a time
    visit(c, name.substr(std::size_t(start), std::size_t(offset - start)));
  }
}

bool is_plain(std::string_view name) {
  if (name.empty() || trim_white_space(name).size() != name.size()) return false;
  bool plain = true;
  for_each_character(name, [&](UChar32 c, std::string_view) {
    if (c < 0 || is_unsafe(c) || c == '"') plain = false;
  });
  return plain;
}

}  // namespace

std::string shown_name(std::string_view name) {
  if (name.size() < std::size_t(INT32_MAX) && is_plain(name)) return std::string(name);
  std::string shown = "\"";
  for_each_character(name, [&](UChar32 c, std::string_view bytes) {
    if (c < 0) {
      shown += fmt::format("\\x{:02X}", static_cast<unsigned char>(bytes[0]));
    } else if (c == '\\' || c == '"') {
      shown += '\\';
      shown += char(c);
    } else if (c < 0x80 && is_unsafe(c)) {
      shown += fmt::format("\\x{:02X}", c);
    } else if (is_unsafe(c)) {
      shown += fmt::format("\\u{{{:04X}}}", c);
    } else {
      shown += bytes;
    }
  });
  shown += '"';
  return shown;
}

std::string shown_path(const std::filesystem::path& path) {
  return shown_name(utf8_from_path(path));
}

}  // namespace drovanta
