#include "platform/windows/proxy_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace drovanta::windows {
namespace {

TEST(ProxyForScheme, PicksTheSchemesEntryThenTheCommonOneThenSocks) {
  struct Case {
    const char* list;
    const char* scheme;
    std::optional<std::string> proxy;
  };
  const std::vector<Case> cases = {
      {"proxy.corp:8080", "http", "http://proxy.corp:8080"},
      {"proxy.corp:8080", "https", "http://proxy.corp:8080"},
      {"http=web.corp:3128;https=tls.corp:3129", "http", "http://web.corp:3128"},
      {"http=web.corp:3128;https=tls.corp:3129", "https", "http://tls.corp:3129"},
      {"HTTPS=tls.corp:3129", "https", "http://tls.corp:3129"},
      {"ftp=ftp.corp:21;http=web.corp:3128", "https", std::nullopt},
      {"ftp=ftp.corp:21 ; socks=socks.corp:1080", "https", "socks4://socks.corp:1080"},
      {"http=web.corp:3128;socks=socks.corp", "https", "socks4://socks.corp:1080"},
      // No port: the protocol's own, not curl's 1080.
      {"proxy.corp", "http", "http://proxy.corp:80"},
      {"https=https://tls.corp", "https", "https://tls.corp:443"},
      {"socks5://socks.corp:1080", "https", "socks5://socks.corp:1080"},
      {"http://proxy.corp:8080/", "http", "http://proxy.corp:8080"},
      {"[::1]:3128", "http", "http://[::1]:3128"},
      // A script's answer lists proxies in order of preference.
      {"first.corp:3128; second.corp:3128", "http", "http://first.corp:3128"},
      {"gopher://old.corp:70", "http", std::nullopt},
      {"", "http", std::nullopt},
      {"http=;https=tls.corp:3129", "http", std::nullopt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.list) + " for " + row.scheme);
    EXPECT_EQ(proxy_for_scheme(row.list, row.scheme), row.proxy);
  }
}

TEST(BypassesProxy, LocalNamesWildcardsSchemesAndPorts) {
  struct Case {
    const char* list;
    const char* url;
    bool bypassed;
  };
  const std::vector<Case> cases = {
      {"<local>", "http://intranet/a", true},
      {"<local>", "http://files.example/a", false},
      {"<LOCAL>", "http://intranet:8080/a", true},
      {"<local>", "http://[::1]/a", false},
      {"*.example.org", "http://cdn.example.org/a", true},
      {"*.example.org", "http://example.org/a", false},
      {".example.org", "http://cdn.example.org/a", true},
      {"example.org", "http://example.org/a", true},
      {"example.org", "http://cdn.example.org/a", false},
      {"EXAMPLE.org", "https://Example.ORG/a", true},
      {"10.1.*", "http://10.1.2.3/a", true},
      {"10.1.*", "http://10.10.2.3/a", false},
      {"*corp*", "http://files.corp.example/a", true},
      {"https://files.example", "https://files.example/a", true},
      {"https://files.example", "http://files.example/a", false},
      {"files.example:8080", "http://files.example:8080/a", true},
      {"files.example:8080", "http://files.example/a", false},
      {"files.example:443", "https://files.example/a", true},
      {"[::1]", "http://[::1]:8080/a", true},
      {"a.example; <local>\t*.example.org", "http://cdn.example.org/a", true},
      {"", "http://intranet/a", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.list) + " for " + row.url);
    const auto target = url_target(row.url);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(bypasses_proxy(row.list, *target), row.bypassed);
  }
}

TEST(UrlTarget, SchemeHostAndPortWithTheirDefaults) {
  struct Case {
    const char* url;
    std::optional<std::string> scheme, host;
    int port;
  };
  const std::vector<Case> cases = {
      {"http://Files.Example/a/b?c#d", "http", "files.example", 80},
      {"HTTPS://files.example", "https", "files.example", 443},
      {"http://user:p@ss@files.example:8080/a", "http", "files.example", 8080},
      {"http://[::1]:3128/", "http", "::1", 3128},
      {"http://files.example:99999/", std::nullopt, std::nullopt, 0},
      {"http:///a", std::nullopt, std::nullopt, 0},
      {"files.example/a", std::nullopt, std::nullopt, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.url);
    const auto target = url_target(row.url);
    ASSERT_EQ(target.has_value(), row.scheme.has_value());
    if (!target) continue;
    EXPECT_EQ(target->scheme, *row.scheme);
    EXPECT_EQ(target->host, *row.host);
    EXPECT_EQ(target->port, row.port);
  }
}

}  // namespace
}  // namespace drovanta::windows
