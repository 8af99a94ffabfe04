#include "launch/open_url.h"

#include <optional>

#include "common/ascii_text.h"
#include "platform/diag.h"

namespace drovanta {
namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The scheme, lower-cased (schemes ignore case): ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":".
std::optional<std::string> scheme_of(std::string_view url) {
  if (url.empty() || !is_alpha(url.front())) return std::nullopt;
  std::string scheme;
  for (char c : url) {
    if (c == ':') return scheme;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme.push_back(ascii_lower(c));
  }
  return std::nullopt;
}

}  // namespace

bool is_allowed_url(std::string_view url) {
  auto scheme = scheme_of(url);
  if (!scheme) return false;
  if (*scheme == "http" || *scheme == "https") {
    // "http:example.com" is a relative reference to a browser, not a web address.
    return url.substr(scheme->size() + 1).starts_with("//");
  }
  return *scheme == "mailto" || *scheme == "tel";
}

Expected<void> open_url(Services& services, const std::string& url) {
  // Only web, mail and phone addresses: a page must not open local files or start programs.
  if (!is_allowed_url(url)) {
    return fail("Failed to open URL: " + std::string(kAllowedUrls));
  }
  auto opened = services.links.open(url);
  if (!opened) return fail("Failed to open URL: " + opened.error());
  diag::out("Opened URL: " + url);
  return {};
}

}  // namespace drovanta
