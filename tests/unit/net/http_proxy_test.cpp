#include "net/http_proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drovanta {
namespace {

TEST(ShownProxy, KeepsSchemeHostAndPortOnly) {
  struct Case {
    const char* proxy;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"http://player:s3cret@proxy.corp:3128", "http://proxy.corp:3128"},
      {"socks5h://player@[::1]:1080", "socks5h://[::1]:1080"},
      {"http://player:p@ss@proxy.corp:3128/", "http://proxy.corp:3128"},
      {"player:s3cret@proxy.corp:3128", "proxy.corp:3128"},
      {"http://proxy.corp:3128/path?user=x@y", "http://proxy.corp:3128"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.proxy);
    EXPECT_EQ(shown_proxy(row.proxy), row.shown);
  }
}

}  // namespace
}  // namespace drovanta
