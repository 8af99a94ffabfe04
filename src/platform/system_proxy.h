#pragma once

#include <optional>
#include <string>

#include "common/expected.h"

namespace drovanta {

// The proxy the user's system settings choose for a URL, as other programs of the system would
// use it: a proxy URL as curl takes it ("http://host:port", "socks5h://host:port", with the
// user name and password the settings hold, if any), or nothing when the settings say to
// connect directly. Linux asks GIO's proxy resolver (the desktop's settings, the environment's
// http_proxy/https_proxy/no_proxy, automatic configuration); Windows reads the user's Internet
// settings through WinHTTP (the configured proxies and bypass list, a configuration script,
// automatic detection). Fails with the reason when the settings cannot be read or evaluated.
// Safe from several threads; it may block while a configuration script is fetched.
Expected<std::optional<std::string>> system_proxy_for(const std::string& url);

}  // namespace drovanta
