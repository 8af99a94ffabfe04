/*
 * Accepts or refuses a base URL by its scheme, characters and host, and returns an owned copy with
 * the trailing slashes cut.
 */
#include "published/base_url.h"

#include "common/ascii_text.h"

namespace drovanta {

Expected<std::string> checked_base_url(std::string_view text) {
  std::size_t scheme_end = 0;
  if (starts_with_ignoring_case(text, "https://")) {
    scheme_end = 8;
  } else if (starts_with_ignoring_case(text, "http://")) {
    scheme_end = 7;
  } else {
    return fail("the base URL must begin with http:// or https://");
  }
  for (char c : text) {
    // Bytes from 0x80 on fail whether char is signed (negative, so below the blank) or unsigned
    // (above '~').
    if (c <= ' ' || c > '~') {
      return fail(
          "the base URL may hold printable ASCII characters only; write blanks and other "
          "characters percent-encoded");
    }
    if (c == '?' || c == '#') {
      return fail("the base URL must not have a query (?) or a fragment (#)");
    }
  }
  if (scheme_end == text.size() || text[scheme_end] == '/') {
    return fail("the base URL has no host");
  }
  while (text.size() > scheme_end && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace drovanta
