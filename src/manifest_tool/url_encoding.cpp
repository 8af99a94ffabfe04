/*
 * Builds download URLs from a base and a relative name, encoding each segment on its own so that
 * the slashes between them survive.
 */
#include "manifest_tool/url_encoding.h"

#include "common/ascii_text.h"

namespace drovanta {
namespace {

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(segment.size());
  for (char c : segment) {
    if (is_unreserved(c)) {
      encoded += c;
      continue;
    }
    // Unsigned, so bytes above 0x7F give valid table indexes: 0xC3 becomes "%C3".
    const auto byte = static_cast<unsigned char>(c);
    encoded += '%';
    encoded += kHex[byte >> 4];
    encoded += kHex[byte & 0x0f];
  }
  return encoded;
}

std::string file_url(std::string_view base, std::string_view name) {
  std::string url(base);
  std::size_t start = 0;
  // With `<=`, a name ending in '/' still yields its last, empty segment: "a/" adds "/a/".
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    url += '/';
    url += percent_encode_segment(name.substr(start, end - start));
    start = end + 1;
  }
  return url;
}

}  // namespace drovanta
