#pragma once

#include <curl/curl.h>

#include <chrono>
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
  // The request surely goes through the proxy (no no_proxy entry may send it directly), so a
  // failure to connect or a silence is the proxy's.
  bool certain = false;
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
// credentials, could not be reached, or stayed silent), or nothing when the proxy is not to
// blame. `stalled` is set when the request failed for nothing arriving for that long, and
// `answered` when the response head had arrived by then.
std::optional<std::string> proxy_failure_text(CURL* easy, CURLcode code, const ProxyChoice& proxy,
                                              std::string_view curl_text,
                                              std::optional<std::chrono::seconds> stalled,
                                              bool answered);

// The headers by which an answer that came from a proxy tells whose it is.
struct ProxyMarks {
  bool via = false;          // a Via header: a proxy passed on the server's answer
  bool proxy_error = false;  // Proxy-Status with an error (RFC 9209), or Squid's X-Squid-Error
};

// Reads one header line into the marks.
void note_proxy_mark(ProxyMarks& marks, std::string_view name, std::string_view value);

// Whether an answer to a request sent through a proxy in plain HTTP (not tunnelled) is the
// proxy's own rather than the server's: it says so, or it is a gateway error (502, 504) that no
// proxy passed on. A proxy passes the server's answers on with a Via header.
bool is_proxy_own_answer(long status, const ProxyMarks& marks);

// "proxy http://host:port answered 502 Bad Gateway itself (not the server)".
std::string proxy_answer_text(const ProxyChoice& proxy, long status);

// A proxy URL as messages and logs show it: scheme, host and port, no user name or password.
std::string shown_proxy(std::string_view proxy);

// The proxy curl takes from the environment for a URL when it is given none: the scheme's
// variable (for http the lower-case name only), then all_proxy. no_proxy is not looked at.
std::optional<std::string> environment_proxy(std::string_view url);

// Whether no_proxy (or NO_PROXY) sends the URL's host directly, as curl reads it: "*", a host
// name or a domain it ends in, an IP address. None when it cannot be told here (an address
// range).
std::optional<bool> environment_bypasses_proxy(std::string_view url);

}  // namespace drovanta
