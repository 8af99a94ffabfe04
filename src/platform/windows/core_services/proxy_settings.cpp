/*
 * Reads Windows proxy settings as text and makes no system calls. url_target breaks a URL into
 * lower-case scheme, host and port; bypasses_proxy tests that target against the exemption list,
 * and proxy_for_scheme picks the matching entry of a proxy list and turns it into a proxy URL.
 * Both lists go through the same entry splitter, and hosts and ports through the same host and
 * port splitter.
 */
#include "platform/windows/proxy_settings.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

#include "common/ascii_text.h"

namespace drovanta::windows {
namespace {

std::string lower(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
  return lowered;
}

// Entries are separated by semicolons or white space; empty ones are skipped.
std::vector<std::string_view> entries(std::string_view list) {
  std::vector<std::string_view> found;
  constexpr std::string_view kSeparators = "; \t\r\n";
  std::size_t start = list.find_first_not_of(kSeparators);
  while (start != std::string_view::npos) {
    const std::size_t end = list.find_first_of(kSeparators, start);
    // For the last entry end is npos, and substr clamps the oversized count to the rest of the
    // list.
    found.push_back(list.substr(start, end - start));
    start = end == std::string_view::npos ? end : list.find_first_not_of(kSeparators, end);
  }
  return found;
}

std::optional<int> parse_port(std::string_view text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first character that is no digit, so "80x" is caught by the end check;
  // it accepts a minus sign, hence the test for negative values.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 0 ||
      port > 65535) {
    return std::nullopt;
  }
  return port;
}

struct HostPort {
  std::string_view host;
  std::optional<std::string_view> port;  // the digits after the colon, when there is one
};

// "host", "host:port", "[v6]" or "[v6]:port".
HostPort split_host_port(std::string_view text) {
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return {text, std::nullopt};
    // The brackets are dropped: "[::1]:8080" gives the host "::1" and the port "8080".
    HostPort parts{text.substr(1, close - 1), std::nullopt};
    if (text.size() > close + 1 && text[close + 1] == ':') parts.port = text.substr(close + 2);
    return parts;
  }
  const std::size_t colon = text.rfind(':');
  // More than one colon without brackets is a bare IPv6 address.
  if (colon == std::string_view::npos || text.find(':') != colon) return {text, std::nullopt};
  // A trailing colon gives an empty port rather than none, a difference url_target relies on.
  return {text.substr(0, colon), text.substr(colon + 1)};
}

int default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme.starts_with("socks")) return 1080;
  // Zero means that the scheme has no known default port.
  return 0;
}

// A list entry as a proxy URL for curl. Entries are "host[:port]", or name the proxy's protocol
// themselves ("socks5://host:port"); the default port is the protocol's own, as the system
// takes it (curl's would be 1080 for every kind).
std::optional<std::string> proxy_url(std::string_view entry, std::string_view kind) {
  std::string scheme(kind);
  if (const std::size_t separator = entry.find("://"); separator != std::string_view::npos) {
    scheme = lower(entry.substr(0, separator));
    entry.remove_prefix(separator + 3);
    // The bare name becomes version 4 before the check below, whose list has only the versioned
    // names.
    if (scheme == "socks") scheme = "socks4";
    static const std::vector<std::string> kKnown{"http",    "https",  "socks4",
                                                 "socks4a", "socks5", "socks5h"};
    if (std::find(kKnown.begin(), kKnown.end(), scheme) == kKnown.end()) return std::nullopt;
  }
  while (entry.ends_with('/')) entry.remove_suffix(1);
  if (entry.empty()) return std::nullopt;
  std::string url = scheme;
  url.append("://").append(entry);
  if (!split_host_port(entry).port) url.append(":").append(std::to_string(default_port(scheme)));
  return url;
}

// "*" stands for any run of characters; both texts are in lower case.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // star is the position of the last "*" seen and resume the text position where its run currently
  // ends. On a mismatch that run takes one more character and matching restarts just after the
  // star. With "a*bc" and "abbc", the "c" fails on the second "b", the star then takes the first
  // "b", and "bc" matches the rest.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool bypass_entry_matches(std::string_view entry, const UrlTarget& target) {
  if (equals_ignoring_case(entry, "<local>")) {
    // Local means a plain name such as "intranet": a dot marks a domain name or IPv4 address, a
    // colon an IPv6 address.
    return target.host.find('.') == std::string::npos && target.host.find(':') == std::string::npos;
  }
  std::string pattern = lower(entry);
  std::string_view rest = pattern;
  if (const std::size_t separator = rest.find("://"); separator != std::string_view::npos) {
    // An entry with a protocol exempts only URLs of that protocol.
    if (rest.substr(0, separator) != target.scheme) return false;
    rest.remove_prefix(separator + 3);
  }
  while (rest.ends_with('/')) rest.remove_suffix(1);
  const HostPort parts = split_host_port(rest);
  // No port or "*" accepts every port. A port that does not parse compares unequal to the
  // target's, so such an entry matches nothing.
  if (parts.port && *parts.port != "*" && parse_port(*parts.port) != target.port) return false;
  // ".example.org" is the old spelling of "*.example.org".
  std::string host(parts.host.starts_with('.') ? "*" : "");
  host.append(parts.host);
  return !host.empty() && wildcard_match(host, target.host);
}

}  // namespace

std::optional<UrlTarget> url_target(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  UrlTarget target;
  target.scheme = lower(url.substr(0, separator));
  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User name and password end at the last "@"; they must go before the split, since they may hold
  // a colon of their own.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  const HostPort parts = split_host_port(authority);
  if (parts.host.empty()) return std::nullopt;
  target.host = lower(parts.host);
  target.port = default_port(target.scheme);
  if (parts.port && !parts.port->empty()) {
    const auto port = parse_port(*parts.port);
    if (!port) return std::nullopt;
    target.port = *port;
  }
  return target;
}

std::optional<std::string> proxy_for_scheme(std::string_view list, std::string_view scheme) {
  // The first entry of each kind counts; "" is the entry for every protocol.
  std::map<std::string, std::string_view> by_kind;
  for (std::string_view entry : entries(list)) {
    const std::size_t equals = entry.find('=');
    const std::size_t separator = entry.find("://");
    // An equals sign names a kind only when it stands before any "://", so one inside a proxy URL
    // is left alone. The views kept in the map point into list.
    if (equals != std::string_view::npos && equals < separator) {
      by_kind.try_emplace(lower(entry.substr(0, equals)), entry.substr(equals + 1));
    } else {
      by_kind.try_emplace("", entry);
    }
  }
  // The scheme's own entry comes first, then the one for every protocol, then SOCKS. An empty
  // value such as "http=" falls through to the next choice.
  if (auto own = by_kind.find(lower(scheme)); own != by_kind.end() && !own->second.empty()) {
    return proxy_url(own->second, "http");
  }
  if (auto every = by_kind.find(""); every != by_kind.end())
    return proxy_url(every->second, "http");
  if (auto socks = by_kind.find("socks"); socks != by_kind.end() && !socks->second.empty()) {
    return proxy_url(socks->second, "socks4");
  }
  return std::nullopt;
}

bool bypasses_proxy(std::string_view bypass_list, const UrlTarget& target) {
  const auto listed = entries(bypass_list);
  return std::any_of(listed.begin(), listed.end(),
                     [&](std::string_view entry) { return bypass_entry_matches(entry, target); });
}

}  // namespace drovanta::windows
