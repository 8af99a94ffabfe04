#include <windows.h>
// winhttp.h needs the types of windows.h first.
#include <winhttp.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/system_proxy.h"
#include "platform/windows/proxy_settings.h"
#include "platform/windows/wide_text.h"

namespace drovanta {
namespace {

using windows::utf8_from_wide;

// WinHTTP's codes have no text among the system's messages.
std::string winhttp_error_text(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
      return "the configuration script could not be downloaded";
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
      return "the configuration script failed";
    case ERROR_WINHTTP_LOGIN_FAILURE:
      return "the configuration script's server refused the user's credentials";
    case ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR:
      return "the automatic proxy service failed";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "the configuration script's address is not an http or https URL";
    default:
      return windows::system_error_text(code);
  }
}

// Takes a string WinHTTP allocated for the caller.
std::optional<std::string> take(LPWSTR text) {
  if (text == nullptr) return std::nullopt;
  std::string taken = utf8_from_wide(text);
  GlobalFree(text);
  return taken;
}

struct InternetSettings {
  bool auto_detect = false;
  std::optional<std::wstring> script_url;
  std::optional<std::string> proxy;
  std::optional<std::string> bypass;
};

Expected<InternetSettings> read_settings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    return fail("the Internet settings could not be read: " + winhttp_error_text(GetLastError()));
  }
  InternetSettings settings;
  settings.auto_detect = config.fAutoDetect != FALSE;
  if (config.lpszAutoConfigUrl != nullptr) {
    settings.script_url = std::wstring(config.lpszAutoConfigUrl);
    GlobalFree(config.lpszAutoConfigUrl);
  }
  settings.proxy = take(config.lpszProxy);
  settings.bypass = take(config.lpszProxyBypass);
  return settings;
}

// One session serves every look-up: WinHTTP keeps the downloaded script in it.
HINTERNET lookup_session() {
  static const HINTERNET session = WinHttpOpen(L"Drovanta Launcher", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  return session;
}

// Automatic detection is on by default and finds nothing on most home networks; after a miss
// it rests a while, or every file would repeat the DHCP and DNS queries.
constexpr std::chrono::minutes kDetectionRest{2};
std::atomic<std::int64_t> detection_missed_at{std::numeric_limits<std::int64_t>::min()};

std::int64_t now_ticks() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

bool detection_resting() {
  const auto rest = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kDetectionRest);
  const std::int64_t missed = detection_missed_at.load();
  return missed != std::numeric_limits<std::int64_t>::min() && now_ticks() - missed < rest.count();
}

// What a configuration script (given or detected) answers: a proxy list with its bypass list,
// or no list for a direct connection.
struct ScriptAnswer {
  std::optional<std::string> proxies;
  std::optional<std::string> bypass;
};

// Nothing when no script applies: none is configured and detection found none.
Expected<std::optional<ScriptAnswer>> ask_script(const std::string& url,
                                                 const InternetSettings& settings) {
  const bool detect = settings.auto_detect && !detection_resting();
  if (!detect && !settings.script_url) return std::optional<ScriptAnswer>();
  HINTERNET session = lookup_session();
  if (session == nullptr) {
    return fail("the automatic proxy configuration could not start: " +
                windows::system_error_text(GetLastError()));
  }
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (settings.script_url) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = settings.script_url->c_str();
  }
  const std::wstring wide_url = windows::wide_from_utf8(url);
  WINHTTP_PROXY_INFO info{};
  // The user's credentials go to the script's server only when it asks for them.
  BOOL answered = WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info);
  if (!answered && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
    options.fAutoLogonIfChallenged = TRUE;
    answered = WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info);
  }
  if (!answered) {
    const DWORD code = GetLastError();
    if (code == ERROR_WINHTTP_AUTODETECTION_FAILED && !settings.script_url) {
      detection_missed_at.store(now_ticks());
      return std::optional<ScriptAnswer>();
    }
    return fail("the automatic proxy configuration failed: " + winhttp_error_text(code));
  }
  ScriptAnswer answer{take(info.lpszProxy), take(info.lpszProxyBypass)};
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) answer.proxies.reset();
  return std::optional<ScriptAnswer>(std::move(answer));
}

// The proxy a list names for the target, unless its bypass list exempts the target.
std::optional<std::string> chosen(const std::optional<std::string>& proxies,
                                  const std::optional<std::string>& bypass,
                                  const windows::UrlTarget& target) {
  if (!proxies) return std::nullopt;
  if (bypass && windows::bypasses_proxy(*bypass, target)) return std::nullopt;
  return windows::proxy_for_scheme(*proxies, target.scheme);
}

}  // namespace

Expected<std::optional<std::string>> system_proxy_for(const std::string& url) {
  const auto target = windows::url_target(url);
  // curl refuses such a URL itself, with its own words.
  if (!target) return std::optional<std::string>();
  auto settings = read_settings();
  if (!settings) return settings.failure();
  auto script = ask_script(url, *settings);
  if (script && *script) return chosen((*script)->proxies, (*script)->bypass, *target);
  // Without a script's answer the configured proxy applies, as in the system's own programs.
  if (settings->proxy) return chosen(settings->proxy, settings->bypass, *target);
  if (!script) return script.failure();
  return std::optional<std::string>();
}

}  // namespace drovanta
