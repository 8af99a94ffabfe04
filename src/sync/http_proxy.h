#pragma once

#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace drovanta {

// The proxy of one request.
struct ProxyChoice {
  // The proxy the system's settings choose, for CURLOPT_PROXY. Nothing leaves the choice to
  // curl, which reads http_proxy, https_proxy, all_proxy and no_proxy from the environment.
  std::optional<std::string> url;
  // How messages name it, without credentials: "proxy http://host:port", or "the proxy" when
  // curl's choice is not known.
  std::string shown = "the proxy";
  bool carries_credentials = false;
};

// Chooses the proxy of each request of one client. When the system's settings cannot be
// used, the request goes without them (a download does not fail for it), and the reason is
// logged once per client. Safe from several threads.
class ProxyChooser {
 public:
  ProxyChoice choose(const std::string& url);

 private:
  std::mutex mutex_;
  std::set<std::string> logged_;
};

// "proxy http://host:port asks for credentials (407 Proxy Authentication Required)".
std::string proxy_credentials_text(const ProxyChoice& proxy);

// The description of a failed transfer that the proxy caused (it refused the tunnel, asked for
// credentials, or could not be reached), or nothing when the proxy is not to blame.
std::optional<std::string> proxy_failure_text(CURL* easy, CURLcode code, const ProxyChoice& proxy,
                                              std::string_view curl_text);

// A proxy URL as messages and logs show it: scheme, host and port, no user name or password.
std::string shown_proxy(std::string_view proxy);

// The proxy curl takes from the environment for a URL when it is given none: the scheme's
// variable (for http the lower-case name only), then all_proxy. no_proxy is not looked at.
std::optional<std::string> environment_proxy(std::string_view url);

}  // namespace drovanta
