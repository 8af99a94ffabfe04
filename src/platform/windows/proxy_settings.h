#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text forms of the Windows Internet settings, read without the system: the proxy list
// ("host:port" for every protocol, or "http=host:port;https=host:port;socks=host:port") and
// the bypass list ("<local>;*.example.org;10.*").
namespace drovanta::windows {

// The parts of a URL the settings look at.
struct UrlTarget {
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 addresses without their brackets
  int port = 0;        // the scheme's default when the URL gives none
};
std::optional<UrlTarget> url_target(std::string_view url);

// The proxy a list names for the scheme, as a proxy URL for curl ("http://host:port",
// "socks4://host:port"): the scheme's own entry, else the entry for every protocol, else the
// SOCKS entry. Nothing when the list has none of them.
std::optional<std::string> proxy_for_scheme(std::string_view list, std::string_view scheme);

// Whether the bypass list exempts the target from the proxy: "<local>" covers host names
// without a dot, other entries are host names or addresses with "*" wildcards, optionally with
// a scheme before them and a port after them.
bool bypasses_proxy(std::string_view bypass_list, const UrlTarget& target);

}  // namespace drovanta::windows
