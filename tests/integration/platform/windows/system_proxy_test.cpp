// The user's Internet settings, written into the registry of the test's wine prefix (or the
// test user's on Windows) for the test and put back afterwards.
//
// The settings dialog keeps them twice: the ProxyEnable, ProxyServer, ProxyOverride and
// AutoConfigURL values, and the DefaultConnectionSettings record under Connections, which is
// what WinHTTP reads (wine's WinHTTP reads nothing else). The tests write both.
#include "support/test_http_server.h"
#include "support/test_proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "platform/system_proxy.h"

namespace drovanta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestHttpServer;
using testing::TestProxy;

constexpr const wchar_t* kSettingsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const wchar_t* kConnectionsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// One registry value of the current user as it was: its type and bytes, or its absence.
class SavedValue {
 public:
  // Reads the value in two calls, the first for its size and the second for its bytes.
  // RRF_NOEXPAND leaves environment variables in the text unexpanded, so the destructor writes
  // back what was stored and not its expansion. Key and name are kept as pointers and must outlive
  // the object; the tests pass string literals.
  SavedValue(const wchar_t* key, const wchar_t* name) : key_(key), name_(name) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type_, nullptr,
                     &size) != ERROR_SUCCESS) {
      return;
    }
    bytes_.emplace(size, 0);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type_,
                     bytes_->data(), &size) != ERROR_SUCCESS) {
      bytes_.reset();
      return;
    }
    // The second call sets size to the bytes it really copied, which can be fewer than the first
    // call announced.
    bytes_->resize(size);
  }
  // Puts the value back with its old type, or deletes it if there was none, so a value that a test
  // added does not stay behind.
  ~SavedValue() {
    if (bytes_) {
      write(key_, name_, type_, *bytes_);
    } else {
      HKEY key = nullptr;
      // Opens the key without creating it: where the key is missing there is no value to delete.
      if (RegOpenKeyExW(HKEY_CURRENT_USER, key_, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, name_);
        RegCloseKey(key);
      }
    }
  }
  SavedValue(const SavedValue&) = delete;
  SavedValue& operator=(const SavedValue&) = delete;

  // Creates the key if it is missing, then sets the value. ASSERT_EQ needs a function returning
  // void and leaves only this function, so after a failure the caller carries on with the test
  // marked as failed.
  static void write(const wchar_t* key_name, const wchar_t* name, DWORD type,
                    const std::vector<std::uint8_t>& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_name, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

 private:
  const wchar_t* key_;
  const wchar_t* name_;
  DWORD type_ = REG_NONE;
  // Empty means the value did not exist. That differs from a present vector of zero bytes, which
  // is written back as an empty value.
  std::optional<std::vector<std::uint8_t>> bytes_;
};

struct Settings {
  bool enabled = true;
  std::string server;
  std::string bypass;
  std::string script_url;
};

// Widens each char on its own, which is right for ASCII only. The terminating null is part of
// REG_SZ data, hence size + 1: "ab" becomes 6 bytes.
std::vector<std::uint8_t> text_value(const std::string& ascii) {
  std::wstring wide(ascii.begin(), ascii.end());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(wide.c_str());
  return {bytes, bytes + (wide.size() + 1) * sizeof(wchar_t)};
}

// Lowest byte first: 0x46 is stored as 46 00 00 00.
void append_dword(std::vector<std::uint8_t>& record, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) record.push_back(std::uint8_t(value >> shift));
}

// The settings record: version, change counter, flags (1 direct, 2 proxy, 4 script, 8
// detection), then the proxy list, the bypass list and the script's URL, each as a length and
// its ANSI text, then fields these tests leave empty.
std::vector<std::uint8_t> connection_record(const Settings& settings) {
  // Shared by all calls and raised before use, so the first record carries 2 and each later one a
  // higher number than the record it replaces.
  static std::uint32_t counter = 1;
  std::vector<std::uint8_t> record;
  append_dword(record, 0x46);
  append_dword(record, ++counter);
  // Direct access is flagged in every record. A proxy alone gives 3, a script alone 5, both
  // together 7, and everything switched off 1.
  append_dword(record, 1u | (settings.enabled ? 2u : 0u) | (settings.script_url.empty() ? 0u : 4u));
  // The order is fixed by the record's layout. The texts have no terminator, since the length in
  // front delimits them; an empty one is just four zero bytes.
  for (const std::string* text : {&settings.server, &settings.bypass, &settings.script_url}) {
    append_dword(record, static_cast<std::uint32_t>(text->size()));
    record.insert(record.end(), text->begin(), text->end());
  }
  record.resize(record.size() + 32, 0);
  return record;
}

// GoogleTest builds a new fixture for each test, so the members below save the user's values
// before the test body runs and restore them after it, even when an assertion ends the body early.
class SystemProxy : public ::testing::Test {
 protected:
  // Writes every value each time, empty ones included, so nothing from an earlier case can leak
  // into the next.
  void apply(const Settings& settings) {
    const std::uint32_t enabled = settings.enabled ? 1 : 0;
    const auto* enable_bytes = reinterpret_cast<const std::uint8_t*>(&enabled);
    // REG_DWORD data is the number's four bytes as they lie in memory.
    SavedValue::write(kSettingsKey, L"ProxyEnable", REG_DWORD, {enable_bytes, enable_bytes + 4});
    SavedValue::write(kSettingsKey, L"ProxyServer", REG_SZ, text_value(settings.server));
    SavedValue::write(kSettingsKey, L"ProxyOverride", REG_SZ, text_value(settings.bypass));
    SavedValue::write(kSettingsKey, L"AutoConfigURL", REG_SZ, text_value(settings.script_url));
    SavedValue::write(kConnectionsKey, L"DefaultConnectionSettings", REG_BINARY,
                      connection_record(settings));
  }

  SavedValue enable_{kSettingsKey, L"ProxyEnable"};
  SavedValue server_{kSettingsKey, L"ProxyServer"};
  SavedValue override_{kSettingsKey, L"ProxyOverride"};
  SavedValue script_{kSettingsKey, L"AutoConfigURL"};
  SavedValue record_{kConnectionsKey, L"DefaultConnectionSettings"};
};

TEST_F(SystemProxy, TheConfiguredProxyIsChosenPerSchemeUnlessBypassed) {
  struct Case {
    const char* label;
    Settings settings;
    const char* url;
    std::optional<std::string> proxy;
  };
  // The two schemes get different ports, so an answer taken from the wrong entry shows up.
  // "<local>" covers host names without a dot, such as intranet.
  const Settings per_scheme{true, "http=127.0.0.1:3128;https=127.0.0.1:3129",
                            "<local>;*.example.org", ""};
  // A proxy of nullopt means a direct connection. The last row still names a server, so only the
  // switched-off flag can explain its result.
  const std::vector<Case> cases{
      {"one for all, http",
       {true, "127.0.0.1:3128", "", ""},
       "http://files.example/a",
       "http://127.0.0.1:3128"},
      {"one for all, https",
       {true, "127.0.0.1:3128", "", ""},
       "https://files.example/a",
       "http://127.0.0.1:3128"},
      {"per scheme, http", per_scheme, "http://files.example/a", "http://127.0.0.1:3128"},
      {"per scheme, https", per_scheme, "https://files.example/a", "http://127.0.0.1:3129"},
      {"local name", per_scheme, "http://intranet/a", std::nullopt},
      {"bypassed domain", per_scheme, "https://cdn.example.org/a", std::nullopt},
      {"socks",
       {true, "socks=127.0.0.1:1080", "", ""},
       "https://files.example/a",
       "socks4://127.0.0.1:1080"},
      {"switched off", {false, "127.0.0.1:3128", "", ""}, "http://files.example/a", std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    // The settings change between rows within one process, so an answer remembered from an earlier
    // row would fail a later one.
    apply(row.settings);

    auto proxy = system_proxy_for(row.url);

    ASSERT_TRUE(proxy.ok()) << proxy.error();
    EXPECT_EQ(*proxy, row.proxy);
  }
}

TEST_F(SystemProxy, AConfigurationScriptChoosesPerUrl) {
  TestHttpServer scripts;
  // The script's three branches match the three cases below. Its last answer lists a proxy and
  // then DIRECT, of which the first entry is expected.
  scripts.serve("/proxy.pac", 200,
                "function FindProxyForURL(url, host) {\n"
                "  if (host == \"direct.example\") return \"DIRECT\";\n"
                "  if (url.substring(0, 6) == \"https:\") return \"PROXY 127.0.0.1:4443\";\n"
                "  return \"PROXY 127.0.0.1:3128; DIRECT\";\n"
                "}\n",
                {{"Content-Type", "application/x-ns-proxy-autoconfig"}});
  // The fixed proxy is off and the record's flags are 5, so the proxies found can only come from
  // the script.
  apply({false, "", "", scripts.url("/proxy.pac")});
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"http://files.example/a", "http://127.0.0.1:3128"},
      {"https://files.example/a", "http://127.0.0.1:4443"},
      {"http://direct.example/a", std::nullopt},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    auto proxy = system_proxy_for(url);
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    EXPECT_EQ(*proxy, expected);
  }
}

TEST_F(SystemProxy, AScriptThatCannotBeFetchedFallsBackToTheConfiguredProxyOrFails) {
  const std::string dead_script = TestHttpServer::dead_url("/proxy.pac");

  // Script and fixed proxy are both set (flags 7): the script cannot be loaded, so the fixed one
  // must be the answer.
  apply({true, "127.0.0.1:3128", "", dead_script});
  auto configured = system_proxy_for("http://files.example/a");
  ASSERT_TRUE(configured.ok()) << configured.error();
  EXPECT_EQ(*configured, "http://127.0.0.1:3128");

  // Now the script is the only source (flags 5), and its failure must be reported as an error
  // instead of passing for a direct connection.
  apply({false, "", "", dead_script});
  auto none = system_proxy_for("http://files.example/a");
  ASSERT_FALSE(none.ok());
  EXPECT_THAT(none.error(), HasSubstr("the automatic proxy configuration failed: "));
}

// The whole way: the HTTP client asks for the settings and curl goes through the proxy, which
// alone reaches a host name no resolver knows.
TEST_F(SystemProxy, TheHttpClientGoesThroughTheConfiguredProxy) {
  TestHttpServer server;
  server.serve("/a.bin", 200, "bytes");
  // The proxy gets the server's port, so a request for a made-up host name can still be answered
  // with the server's bytes.
  TestProxy proxy(server.port());
  auto client = HttpClient::create();
  ASSERT_TRUE(client.ok()) << client.error();
  auto fetch = [&](const std::string& url) {
    std::string body;
    auto failure = (*client)->get(
        url, [](const HttpHead&) -> HttpStep { return {}; },
        [&](std::string_view piece) -> HttpStep {
          body.append(piece);
          return {};
        });
    EXPECT_FALSE(failure) << failure->message;
    return body;
  };

  // The bypass entry names the loopback address, so the second fetch below must go straight to the
  // server and leave no trace in the proxy's list.
  apply({true, "127.0.0.1:" + std::to_string(proxy.port()), "127.0.0.1", ""});
  EXPECT_EQ(fetch("http://files.drovanta.test/a.bin"), "bytes");
  EXPECT_EQ(fetch(server.url("/a.bin")), "bytes");

  EXPECT_THAT(proxy.requests(), ElementsAre("GET http://files.drovanta.test/a.bin"));
}

}  // namespace
}  // namespace drovanta
