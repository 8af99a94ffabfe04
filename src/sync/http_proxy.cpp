/*
 * Works out which proxy a request goes through and words the failures that proxy causes. choose
 * asks the system first and falls back on the environment, and the ProxyChoice it returns carries
 * the URL to use and a description for messages. After a failed transfer, proxy_failure_text
 * weighs that choice against what the curl handle reports, and gives no text when the proxy cannot
 * be blamed.
 */
#include "sync/http_proxy.h"

#include <cstdlib>

#include <fmt/format.h>

#include "common/ascii_text.h"
#include "platform/diag.h"
#include "platform/system_proxy.h"
#include "sync/http_client.h"

namespace drovanta {
namespace {

std::optional<std::string> environment_variable(const std::string& name) {
  // A variable set to the empty string counts as unset, so environment_proxy moves on to the next
  // name.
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
  // Cutting here first keeps an '@' in a path or query from passing for credentials.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  return authority.find('@') != std::string_view::npos;
}

// A known proxy without a url came from the environment: messages can describe it, but
// proxy_failure_text does not blame it for a plain connection failure.
ProxyChoice named(std::optional<std::string> url, const std::optional<std::string>& known) {
  ProxyChoice choice;
  if (known) {
    choice.shown = "proxy " + shown_proxy(*known);
    choice.carries_credentials = has_credentials(*known);
  }
  choice.url = std::move(url);
  return choice;
}

}  // namespace

ProxyChoice ProxyChooser::choose(const std::string& url) {
  auto system = system_proxy_for(url);
  if (system && *system) return named(*system, *system);
  if (!system) {
    std::lock_guard guard(mutex_);
    // insert tells whether the text is new, so requests that repeat the same error log it once.
    if (logged_.insert(system.error()).second) {
      diag::err("Could not use the system's proxy settings (" + system.error() +
                "); connecting without them");
    }
  }
  // curl decides from the environment; the name is only for messages.
  return named(std::nullopt, environment_proxy(url));
}

std::string proxy_credentials_text(const ProxyChoice& proxy) {
  return fmt::format("{} {} ({})", proxy.shown,
                     proxy.carries_credentials ? "refused the credentials" : "asks for credentials",
                     status_text(407));
}

std::optional<std::string> proxy_failure_text(CURL* easy, CURLcode code, const ProxyChoice& proxy,
                                              std::string_view curl_text) {
  long tunnel_status = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel_status);
  if (tunnel_status == 407) return proxy_credentials_text(proxy);
  // Zero means no CONNECT answer arrived, as when no tunnel was asked for, so only a real status
  // outside 200 to 299 counts as a refusal.
  if (tunnel_status != 0 && (tunnel_status < 200 || tunnel_status > 299)) {
    return fmt::format("{} refused the tunnel to the server ({})", proxy.shown,
                       status_text(tunnel_status));
  }
  if (code == CURLE_COULDNT_RESOLVE_PROXY) {
    return fmt::format("could not reach {}: {}", proxy.shown, curl_text);
  }
  // Only a proxy that is known to be used is blamed for a failed connection: the others come
  // from the environment, where no_proxy may have sent the request directly.
  if (!proxy.url) return std::nullopt;
  // A connect time still at zero means no connection was completed, so a timeout then points at
  // the proxy; a later one may be the server's and gets no text here.
  curl_off_t connected_after = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected_after);
  if (code == CURLE_COULDNT_CONNECT || (code == CURLE_OPERATION_TIMEDOUT && connected_after == 0)) {
    return fmt::format("could not reach {}: {}", proxy.shown, curl_text);
  }
  if (code == CURLE_PROXY) return fmt::format("{} failed: {}", proxy.shown, curl_text);
  return std::nullopt;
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
