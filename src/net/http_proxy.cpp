/*
 * Picks the proxy of a request before it is sent and words the failures that proxy causes
 * afterwards. ProxyChooser::choose asks the system's settings first and falls back on the
 * environment; the ProxyChoice it returns is what the text functions read later. After a failed
 * transfer, proxy_failure_text weighs curl's result against that choice. For an answer that did
 * arrive, note_proxy_mark gathers the telling headers and is_proxy_own_answer judges them, so the
 * headers must be read first. The set of logged reasons is the state requests share, and a mutex
 * guards it.
 */
#include "net/http_proxy.h"

#include <cstdlib>

#include <fmt/format.h>

#include "common/ascii_text.h"
#include "net/http_status.h"
#include "platform/diag.h"
#include "platform/system_proxy.h"

namespace drovanta {
namespace {

// A variable that is set but empty counts as unset, so an empty https_proxy still lets all_proxy
// be asked.
std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool has_credentials(std::string_view proxy) {
  const std::size_t separator = proxy.find("://");
  std::string_view authority =
      separator == std::string_view::npos ? proxy : proxy.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  return authority.find('@') != std::string_view::npos;
}

// `url` is what curl will be told, `known` serves the messages alone. With nothing known the
// default "the proxy" stays. Certainty follows `url` here; choose() sets it anew when the
// environment decides.
ProxyChoice named(std::optional<std::string> url, const std::optional<std::string>& known) {
  ProxyChoice choice;
  if (known) {
    choice.shown = "proxy " + shown_proxy(*known);
    choice.carries_credentials = has_credentials(*known);
  }
  choice.url = std::move(url);
  choice.certain = choice.url.has_value();
  return choice;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The host of a URL, without brackets, port or a final dot.
std::string url_host(std::string_view url) {
  const std::size_t separator = url.find("://");
  std::string_view authority =
      separator == std::string_view::npos ? url : url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last '@' ends the user part, so a password with a bare '@' in it is dropped whole:
  // "u:p@ss@host" leaves "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (host.starts_with('[')) {
    // For "[::1]:8080" the bracket is found at 4, so three characters from 1 on give "::1".
    // Cutting at the first colon, as below, would break such an address.
    host = host.substr(1, host.find(']') - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  std::string lower(host);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

// Expects a host from url_host, where the port is already gone, so a colon can only belong to an
// IPv6 address. Digits and dots alone pass for IPv4; an empty host is no address.
bool looks_like_address(std::string_view host) {
  return host.find(':') != std::string_view::npos ||
         (!host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos);
}

}  // namespace

ProxyChoice ProxyChooser::choose(const std::string& url) {
  auto system = system_proxy_for(url);
  // There are three outcomes: a failure, a success that names no proxy, and a success with a URL.
  // Only the last ends here, with a choice that is certain; the other two go on to the
  // environment.
  if (system && *system) return named(*system, *system);
  if (!system) {
    std::lock_guard guard(mutex_);
    // insert() reports true only for a reason not yet in the set, so a repeated reason stays quiet
    // while a new one is still logged.
    if (logged_.insert(system.error()).second) {
      diag::err("Could not use the system's proxy settings (" + system.error() +
                "); connecting without them");
    }
  }
  // curl decides from the environment; the name is only for messages, and for blaming the
  // proxy when no_proxy surely does not send the request around it.
  const auto environment = environment_proxy(url);
  ProxyChoice choice = named(std::nullopt, environment);
  // Comparing the optional with false holds only for a definite "not bypassed". An empty one, from
  // an address range, compares unequal and leaves the choice uncertain, as a plain truth test
  // would not.
  choice.certain = environment && environment_bypasses_proxy(url) == false;
  return choice;
}

std::string proxy_credentials_text(const ProxyChoice& proxy) {
  return fmt::format("{} {} ({})", proxy.shown,
                     proxy.carries_credentials ? "refused the credentials" : "asks for credentials",
                     status_text(407));
}

std::optional<std::string> proxy_failure_text(CURL* easy, CURLcode code, const ProxyChoice& proxy,
                                              std::string_view curl_text,
                                              std::optional<std::chrono::seconds> stalled,
                                              bool answered) {
  long tunnel_status = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel_status);
  // Asked before the general refusal below, which 407 would also match, so that the message speaks
  // of credentials.
  if (tunnel_status == 407) return proxy_credentials_text(proxy);
  // Zero means that no answer to a CONNECT was seen, which is no refusal.
  if (tunnel_status != 0 && (tunnel_status < 200 || tunnel_status > 299)) {
    return fmt::format("{} refused the tunnel to the server ({})", proxy.shown,
                       status_text(tunnel_status));
  }
  // This code speaks of the proxy's own name, so it needs no certainty and stands before that
  // check.
  if (code == CURLE_COULDNT_RESOLVE_PROXY) {
    return fmt::format("could not reach {}: {}", proxy.shown, curl_text);
  }
  // Only a proxy that is known to be used is blamed for a failed connection: with others,
  // no_proxy may have sent the request directly.
  if (!proxy.certain) return std::nullopt;
  curl_off_t connected_after = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected_after);
  // A connect time of zero means the connection was never made, so the time-out fell in the
  // connecting phase. A time-out after connecting goes on to the silence texts.
  if (code == CURLE_COULDNT_CONNECT || (code == CURLE_OPERATION_TIMEDOUT && connected_after == 0)) {
    return fmt::format("could not reach {}: {}", proxy.shown, curl_text);
  }
  if (stalled) {
    // Any other status has returned above, so a status that is not zero is a 2xx here: the tunnel
    // stood and the silence came from beyond it.
    const bool tunnelled = tunnel_status != 0;
    if (answered) {
      return fmt::format("nothing arrived through {} for {} s", proxy.shown, stalled->count());
    }
    if (tunnelled) {
      return fmt::format("the server sent nothing through {}'s tunnel for {} s", proxy.shown,
                         stalled->count());
    }
    return fmt::format("{} accepted the connection but sent nothing for {} s", proxy.shown,
                       stalled->count());
  }
  if (code == CURLE_PROXY) return fmt::format("{} failed: {}", proxy.shown, curl_text);
  return std::nullopt;
}

// Marks are set and never cleared, so each answer needs a fresh ProxyMarks, or one answer's marks
// would colour the next.
void note_proxy_mark(ProxyMarks& marks, std::string_view name, std::string_view value) {
  if (equals_ignoring_case(name, "via")) {
    marks.via = true;
  } else if (equals_ignoring_case(name, "x-squid-error")) {
    marks.proxy_error = true;
  } else if (equals_ignoring_case(name, "proxy-status")) {
    // "name; error=connection_refused; details=..."
    std::string lower(value);
    for (char& c : lower) c = ascii_lower(c);
    // The semicolon is part of the search, so that "error=" counts as a parameter and not as the
    // tail of a longer name such as "last-error=".
    if (lower.find(";error=") != std::string::npos || lower.find("; error=") != std::string::npos) {
      marks.proxy_error = true;
    }
  }
}

// An error mark outweighs Via and the status. Without one, a 502 lacking Via is the proxy's, a 502
// with Via is the server's, and a 500 is never put down to the proxy.
bool is_proxy_own_answer(long status, const ProxyMarks& marks) {
  if (marks.proxy_error) return true;
  return (status == 502 || status == 504) && !marks.via;
}

std::string proxy_answer_text(const ProxyChoice& proxy, long status) {
  return fmt::format("{} answered {} itself (not the server)", proxy.shown, status_text(status));
}

std::string shown_proxy(std::string_view proxy) {
  const std::size_t separator = proxy.find("://");
  const std::string_view scheme =
      separator == std::string_view::npos ? std::string_view() : proxy.substr(0, separator + 3);
  std::string_view authority =
      separator == std::string_view::npos ? proxy : proxy.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return std::string(scheme) + std::string(authority);
}

// For an https URL the order is https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, and the first that
// is not empty wins. A URL without "://" has no scheme to look up and gets none.
std::optional<std::string> environment_proxy(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  std::string scheme(url.substr(0, separator));
  for (char& c : scheme) c = ascii_lower(c);
  // curl leaves HTTP_PROXY alone: a web server's CGI sets it from a request header.
  if (auto own = environment_variable(scheme + "_proxy")) return own;
  if (scheme != "http") {
    if (auto own = environment_variable(upper(scheme) + "_PROXY")) return own;
  }
  if (auto every = environment_variable("all_proxy")) return every;
  return environment_variable("ALL_PROXY");
}

}  // namespace drovanta

namespace drovanta {

std::optional<bool> environment_bypasses_proxy(std::string_view url) {
  auto list = environment_variable("no_proxy");
  if (!list) list = environment_variable("NO_PROXY");
  if (!list) return false;
  const std::string host = url_host(url);
  const bool address = looks_like_address(host);
  // A range is remembered rather than returned at once, because a later entry may still name the
  // host exactly and settle the answer.
  bool unknown = false;
  std::string_view rest = *list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string entry(trimmed(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    for (char& c : entry) c = ascii_lower(c);
    if (entry == "*") return true;
    if (entry.empty()) continue;
    if (address) {
      // url_host gave the host without brackets, so "[::1]" has to lose its own to compare equal.
      if (entry.starts_with('[') && entry.ends_with(']')) entry = entry.substr(1, entry.size() - 2);
      if (entry.find('/') != std::string::npos) {
        unknown = true;  // an address range
      } else if (entry == host) {
        return true;
      }
      continue;
    }
    if (entry.starts_with('.')) entry.erase(0, 1);
    if (entry.ends_with('.')) entry.pop_back();
    // The character before the ending must be a dot. With "example.com" (11 characters),
    // "cdn.example.com" (15) has its dot at index 3 and matches, while "myexample.com" (13) has
    // 'y' at index 1 and does not. The size check keeps that index in range.
    if (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                          host[host.size() - entry.size() - 1] == '.')) {
      return true;
    }
  }
  if (unknown) return std::nullopt;
  return false;
}

}  // namespace drovanta
