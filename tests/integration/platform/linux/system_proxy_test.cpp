#include "platform/system_proxy.h"

// The test checks which settings store GIO uses before it writes to it.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/environment.h"

namespace drovanta {
namespace {

using testing::EnvironmentOverride;
using ::testing::HasSubstr;

// GIO's answer without a desktop session: the environment, read by glib-networking's libproxy
// module. A desktop session's own settings would come first, so the tests leave none.
class SystemProxyFromTheEnvironment : public ::testing::Test {
 protected:
  SystemProxyFromTheEnvironment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy",
                             "NO_PROXY", "XDG_CURRENT_DESKTOP", "GNOME_DESKTOP_SESSION_ID",
                             "KDE_FULL_SESSION", "DESKTOP_SESSION"}) {
      overrides_.emplace_back(std::make_unique<EnvironmentOverride>(name, std::nullopt));
    }
  }

  std::vector<std::unique_ptr<EnvironmentOverride>> overrides_;
};

TEST_F(SystemProxyFromTheEnvironment, ChoosesPerUrlAsCurlTakesIt) {
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, const char*>> environment;
    const char* url;
    std::optional<std::string> proxy;
  };
  const std::vector<Case> cases{
      {"nothing set", {}, "http://files.example/a", std::nullopt},
      {"http",
       {{"http_proxy", "http://127.0.0.1:3128"}},
       "http://files.example/a",
       "http://127.0.0.1:3128"},
      {"https",
       {{"http_proxy", "http://127.0.0.1:3128"}, {"https_proxy", "http://127.0.0.1:3129"}},
       "https://files.example/a",
       "http://127.0.0.1:3129"},
      {"credentials kept for curl",
       {{"http_proxy", "http://player:s3cret@127.0.0.1:3128"}},
       "http://files.example/a",
       "http://player:s3cret@127.0.0.1:3128"},
      // GIO's SOCKS 5 passes host names on; curl's socks5h is the variant that does.
      {"socks5",
       {{"http_proxy", "socks5://127.0.0.1:1080"}},
       "http://files.example/a",
       "socks5h://127.0.0.1:1080"},
      {"bypassed domain",
       {{"http_proxy", "http://127.0.0.1:3128"}, {"no_proxy", "localhost,.example.org"}},
       "http://cdn.example.org/a",
       std::nullopt},
      {"other domain",
       {{"http_proxy", "http://127.0.0.1:3128"}, {"no_proxy", "localhost,.example.org"}},
       "http://files.example/a",
       "http://127.0.0.1:3128"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    std::vector<std::unique_ptr<EnvironmentOverride>> set;
    for (const auto& [name, value] : row.environment) {
      set.emplace_back(std::make_unique<EnvironmentOverride>(name, value));
    }

    auto proxy = system_proxy_for(row.url);

    ASSERT_TRUE(proxy.ok()) << proxy.error();
    EXPECT_EQ(*proxy, row.proxy);
  }
}

TEST_F(SystemProxyFromTheEnvironment, AUrlGioCannotReadFailsWithGiosReason) {
  auto proxy = system_proxy_for("http://files.example/a%zz");

  ASSERT_FALSE(proxy.ok());
  EXPECT_THAT(proxy.error(), HasSubstr("GIO's proxy resolver failed: "));
  EXPECT_THAT(proxy.error(), HasSubstr("a%zz"));
}

// The desktop's own settings, as GNOME keeps them, in a settings store of the test's own. GIO
// picks its resolver once per process, at the first look-up, so this needs a process whose
// first look-up it makes (ctest runs every test in a process of its own).
TEST(SystemProxyFromTheDesktop, GnomeSettingsChooseTheProxyPerUrl) {
  EnvironmentOverride desktop("XDG_CURRENT_DESKTOP", "GNOME");
  EnvironmentOverride memory_store("GSETTINGS_BACKEND", "memory");
  EnvironmentOverride environment_proxy("http_proxy", "http://127.0.0.1:9");
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.system.proxy", TRUE) : nullptr;
  if (schema == nullptr) GTEST_SKIP() << "the GNOME proxy settings schema is not installed";
  g_settings_schema_unref(schema);
  // Never the user's own store: GIO picks it once per process too.
  GSettingsBackend* backend = g_settings_backend_get_default();
  const std::string store = G_OBJECT_TYPE_NAME(backend);
  g_object_unref(backend);
  if (store != "GMemorySettingsBackend") {
    GTEST_SKIP() << "GIO chose its settings store (" << store << ") before this test: run it alone";
  }

  GSettings* settings = g_settings_new("org.gnome.system.proxy");
  GSettings* http = g_settings_new("org.gnome.system.proxy.http");
  GSettings* https = g_settings_new("org.gnome.system.proxy.https");
  g_settings_set_string(settings, "mode", "manual");
  const char* ignored[] = {"localhost", "*.example.org", nullptr};
  g_settings_set_strv(settings, "ignore-hosts", ignored);
  g_settings_set_string(http, "host", "127.0.0.1");
  g_settings_set_int(http, "port", 3128);
  g_settings_set_string(https, "host", "127.0.0.1");
  g_settings_set_int(https, "port", 3129);

  const std::string resolver = G_OBJECT_TYPE_NAME(g_proxy_resolver_get_default());
  if (resolver != "GProxyResolverGnome") {
    g_object_unref(https);
    g_object_unref(http);
    g_object_unref(settings);
    GTEST_SKIP() << "GIO chose its resolver (" << resolver << ") before this test: run it alone";
  }
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"http://files.example/a", "http://127.0.0.1:3128"},
      {"https://files.example/a", "http://127.0.0.1:3129"},
      {"http://cdn.example.org/a", std::nullopt},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    auto proxy = system_proxy_for(url);
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    EXPECT_EQ(*proxy, expected);
  }
  g_object_unref(https);
  g_object_unref(http);
  g_object_unref(settings);
}

}  // namespace
}  // namespace drovanta
