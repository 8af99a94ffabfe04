#include <gio/gio.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/ascii_text.h"
#include "platform/system_proxy.h"

namespace drovanta {
namespace {

// GIO names proxies by the protocol it speaks to them; curl needs the variant it should use.
// GIO hands host names to a SOCKS 5 proxy to resolve, and its plain "socks" means whichever
// version the proxy speaks, for which SOCKS 5 with remote names is the closest curl has.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSchemes{{
    {"http://", "http://"},
    {"https://", "https://"},
    {"socks5://", "socks5h://"},
    {"socks://", "socks5h://"},
    {"socks4a://", "socks4a://"},
    {"socks4://", "socks4://"},
}};

// The proxy as curl takes it, or nothing for a kind curl cannot use.
std::optional<std::string> curl_proxy(std::string_view proxy) {
  for (const auto& [gio, curl] : kSchemes) {
    if (starts_with_ignoring_case(proxy, gio)) {
      return std::string(curl) + std::string(proxy.substr(gio.size()));
    }
  }
  return std::nullopt;
}

struct ProxyListFree {
  void operator()(gchar** proxies) const { g_strfreev(proxies); }
};

}  // namespace

Expected<std::optional<std::string>> system_proxy_for(const std::string& url) {
  // The default resolver belongs to GIO and lives as long as the process.
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  GError* error = nullptr;
  std::unique_ptr<gchar*, ProxyListFree> proxies(
      g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error));
  if (!proxies) {
    std::string reason = error != nullptr ? error->message : "no answer";
    g_clear_error(&error);
    return fail("GIO's proxy resolver failed: " + reason);
  }
  // The list is in order of preference; direct:// stands for no proxy.
  std::string unusable;
  for (gchar** entry = proxies.get(); *entry != nullptr; ++entry) {
    const std::string_view proxy = *entry;
    if (starts_with_ignoring_case(proxy, "direct://")) return std::optional<std::string>();
    if (auto usable = curl_proxy(proxy)) return usable;
    if (unusable.empty()) unusable = std::string(proxy.substr(0, proxy.find(':')));
  }
  return fail("the system's proxy settings name no proxy this program can use (" +
              (unusable.empty() ? std::string("none") : unusable) + ")");
}

}  // namespace drovanta
