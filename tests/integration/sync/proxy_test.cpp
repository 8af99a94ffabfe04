// Requests through the proxy that the system's settings name, here the environment's
// http_proxy/https_proxy/no_proxy as GIO reads them. On Windows the settings live in the
// registry: tests/integration/platform/windows/system_proxy_test.cpp sets them there.
#ifndef _WIN32

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "published/fetch_manifest.h"
#include "support/capture_diag.h"
#include "support/environment.h"
#include "support/fake_services.h"
#include "support/md5.h"
#include "support/scratch_dir.h"
#include "support/test_http_server.h"
#include "support/test_proxy.h"
#include "sync/download_run.h"

namespace drovanta {
namespace {

using ::testing::ElementsAre;
using testing::EnvironmentOverride;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScratchDir;
using ::testing::StartsWith;
using testing::TestHttpServer;
using testing::TestProxy;

// A name no resolver knows: only the test proxy, which sends every connection to the test
// server, can reach it.
constexpr const char* kHost = "files.drovanta.test";

class Proxy : public ::testing::Test {
 protected:
  Proxy() {
    // Only what a test sets counts; a desktop session's own settings would come before the
    // environment in GIO.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY", "XDG_CURRENT_DESKTOP",
                             "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "DESKTOP_SESSION"}) {
      clear(name);
    }
  }

  void set(const std::string& name, const std::string& value) {
    overrides_.emplace_back(std::make_unique<EnvironmentOverride>(name, value));
  }
  void clear(const std::string& name) {
    overrides_.emplace_back(std::make_unique<EnvironmentOverride>(name, std::nullopt));
  }

  // A file served at `path`, listed under the host only the proxy reaches.
  FileManifest publish(const std::string& name, const std::string& path,
                       const std::string& content) {
    server_.serve(path, 200, content);
    return {name, std::string("http://") + kHost + path, testing::md5_hex(content), content.size()};
  }

  std::vector<std::unique_ptr<EnvironmentOverride>> overrides_;
  TestHttpServer server_;
  TestProxy proxy_{server_.port()};
  ScratchDir install_;
  testing::FakeServices fakes_;
  testing::CaptureDiag diag_;
};

TEST_F(Proxy, TheManifestAndEveryFileGoThroughTheProxyOfTheEnvironment) {
  set("http_proxy", proxy_.url());
  const Manifest published{publish("data/a.bin", "/data/a.bin", std::string(100'000, 'a')),
                           publish("b.cfg", "/b.cfg", "settings")};
  server_.serve("/tre/required-files.json", 200, manifest_to_json(published).dump(),
                {{"Content-Type", "application/json"}});
  set("DROVANTA_FILE_SERVER", kHost);

  auto manifest = fetch_manifest(manifest_url());
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(*manifest, published);
  auto done = download_files(install_.utf8(), *manifest, fakes_.services);
  ASSERT_TRUE(done.ok()) << done.error();

  EXPECT_EQ(testing::read_file(install_ / "data/a.bin"), std::string(100'000, 'a'));
  EXPECT_EQ(testing::read_file(install_ / "b.cfg"), "settings");
  auto requests = proxy_.requests();
  std::sort(requests.begin() + 1, requests.end());
  EXPECT_THAT(requests, ElementsAre("GET http://files.drovanta.test/tre/required-files.json",
                                    "GET http://files.drovanta.test/b.cfg",
                                    "GET http://files.drovanta.test/data/a.bin"));
}

// Where GIO reads nothing from the environment (all_proxy, a proxy without a scheme), it says
// to connect directly and curl takes the environment's proxy itself.
TEST_F(Proxy, EnvironmentProxiesGioDoesNotReadStillApply) {
  struct Case {
    const char* variable;
    std::string value;
  };
  const std::vector<Case> cases{
      {"all_proxy", proxy_.url()},
      {"http_proxy", "127.0.0.1:" + std::to_string(proxy_.port())},
  };
  server_.serve("/a.bin", 200, "bytes");
  auto client = HttpClient::create();
  ASSERT_TRUE(client.ok()) << client.error();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.variable + std::string("=") + row.value);
    EnvironmentOverride variable(row.variable, row.value);
    const auto before = proxy_.requests().size();

    auto head = (*client)->head(std::string("http://") + kHost + "/a.bin");

    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(proxy_.requests().size(), before + 1);
  }
}

TEST_F(Proxy, NoProxyHostsAreReachedDirectly) {
  struct Case {
    const char* no_proxy;
    bool through_proxy;
  };
  const std::vector<Case> cases{
      {"127.0.0.1", false},
      {"localhost,127.0.0.1", false},
      {"*", false},  // curl's own rule, which GIO's environment reading lacks
      {"example.org", true},
  };
  set("http_proxy", proxy_.url());
  server_.serve("/a.bin", 200, "bytes");
  auto client = HttpClient::create();
  ASSERT_TRUE(client.ok()) << client.error();
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string("no_proxy=") + row.no_proxy);
    EnvironmentOverride no_proxy("no_proxy", row.no_proxy);
    const auto before = proxy_.requests().size();

    auto head = (*client)->head(server_.url("/a.bin"));

    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(proxy_.requests().size(), before + (row.through_proxy ? 1 : 0));
  }
}

// 407 arrives as the answer to a forwarded request (http) or to the tunnel's CONNECT (https).
TEST_F(Proxy, AProxyAskingForCredentialsIsNamedWithoutTheCredentials) {
  struct Case {
    const char* label;
    const char* variable;
    const char* scheme;
    const char* credentials;
    std::string request;
    const char* answer;
  };
  const std::string host = kHost;
  const std::vector<Case> cases{
      {"forwarded", "http_proxy", "http", "", "GET http://" + host + "/tre/required-files.json",
       "asks for credentials"},
      {"tunnel", "https_proxy", "https", "", "CONNECT " + host + ":443", "asks for credentials"},
      {"with credentials", "http_proxy", "http", "player:s3cret@",
       "GET http://" + host + "/tre/required-files.json", "refused the credentials"},
      {"curl's own", "all_proxy", "http", "", "GET http://" + host + "/tre/required-files.json",
       "asks for credentials"},
  };
  proxy_.ask_for_credentials();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    const auto before = proxy_.requests().size();
    EnvironmentOverride variable(row.variable, "http://" + std::string(row.credentials) +
                                                   "127.0.0.1:" + std::to_string(proxy_.port()));
    const std::string url = std::string(row.scheme) + "://" + host + "/tre/required-files.json";

    auto manifest = fetch_manifest(url);

    ASSERT_FALSE(manifest.ok());
    EXPECT_EQ(manifest.error(), "Failed to fetch manifest from " + url + ": proxy " + proxy_.url() +
                                    " " + row.answer + " (407 Proxy Authentication Required)");
    auto requests = proxy_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back(), row.request);
  }
  for (const auto& line : diag_.err()) EXPECT_THAT(line, Not(HasSubstr("s3cret")));
}

TEST_F(Proxy, ADownloadThroughAProxyAskingForCredentialsFailsWithoutAFile) {
  set("http_proxy", proxy_.url());
  proxy_.ask_for_credentials();
  const Manifest manifest{publish("a.bin", "/a.bin", "bytes")};

  auto done = download_files(install_.utf8(), manifest, fakes_.services);

  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "Failed to download a.bin: proxy " + proxy_.url() +
                              " asks for credentials (407 Proxy Authentication Required)");
  EXPECT_FALSE(std::filesystem::exists(install_ / "a.bin"));
}

TEST_F(Proxy, AProxyThatCannotBeReachedIsNamed) {
  // A port nothing listens on. The refusals are tried again, with short waits, before the last
  // one is reported.
  const std::string dead = TestHttpServer::dead_url("");
  set("http_proxy", dead);
  const Manifest manifest{publish("a.bin", "/a.bin", "bytes")};
  DownloadOptions options;
  options.retry.retries = 2;
  options.retry.first_delay = std::chrono::milliseconds(10);
  options.retry.longest_delay = std::chrono::milliseconds(20);

  auto done = download_files(install_.utf8(), manifest, fakes_.services, options);

  ASSERT_FALSE(done.ok());
  EXPECT_THAT(done.error(),
              StartsWith("Failed to download a.bin: could not reach proxy " + dead + ": "));
  EXPECT_GT(done.error().size(),
            ("Failed to download a.bin: could not reach proxy " + dead + ": ").size());
  EXPECT_FALSE(std::filesystem::exists(install_ / "a.bin"));
}

DownloadOptions without_retries() {
  DownloadOptions options;
  options.retry.retries = 0;
  options.timeouts = HttpTimeouts{std::chrono::seconds(30), std::chrono::seconds(1)};
  return options;
}

// all_proxy is read by curl alone; its proxy is named all the same unless no_proxy may have sent
// the request around it.
TEST_F(Proxy, AProxyOfAllProxyThatCannotBeReachedIsNamed) {
  const std::string dead = TestHttpServer::dead_url("");
  set("all_proxy", dead);
  const Manifest manifest{publish("a.bin", "/a.bin", "bytes")};
  for (const char* no_proxy : {"", "example.org, .corp.test,localhost"}) {
    SCOPED_TRACE(no_proxy);
    EnvironmentOverride bypass("no_proxy", std::string(no_proxy));

    auto done = download_files(install_.utf8(), manifest, fakes_.services, without_retries());

    ASSERT_FALSE(done.ok());
    EXPECT_THAT(done.error(),
                StartsWith("Failed to download a.bin: could not reach proxy " + dead + ": "));
  }
}

// A proxy that takes the connection and says nothing is named, and so is what it did not do.
TEST_F(Proxy, ASilentProxyIsNamed) {
  // The system accepts connections to a listening socket that nobody serves.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(silent, 16), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  struct Close {
    int socket;
    ~Close() { ::close(socket); }
  } close_it{silent};
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const Manifest manifest{publish("a.bin", "/a.bin", "bytes")};
  for (const char* variable : {"http_proxy", "all_proxy"}) {
    SCOPED_TRACE(variable);
    EnvironmentOverride chosen(variable, proxy);

    auto done = download_files(install_.utf8(), manifest, fakes_.services, without_retries());

    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "Failed to download a.bin: proxy " + proxy +
                                " accepted the connection but sent nothing for 1 s");
  }
}

// A proxy's own refusal or gateway error reads as the proxy's; what the server answered (passed
// on with a Via header) keeps the server's words.
TEST_F(Proxy, TheProxysOwnAnswerIsToldFromTheServers) {
  struct Case {
    const char* label;
    int status;                // the server's answer
    std::string proxy_answer;  // what the proxy answers itself, when anything
    bool upstream_dead;
    std::string error;
  };
  const std::string own = "Failed to download a.bin: proxy ";
  const std::vector<Case> cases = {
      {"the proxy cannot reach the server", 200, "", true, " answered 502 Bad Gateway itself"},
      {"a refusal with Proxy-Status", 200,
       "HTTP/1.1 403 Forbidden\r\nProxy-Status: test-proxy; error=destination_ip_prohibited\r\n"
       "Content-Length: 0\r\nConnection: close\r\n\r\n",
       false, " answered 403 Forbidden itself"},
      {"Squid's error page", 200,
       "HTTP/1.1 403 Forbidden\r\nX-Squid-Error: ERR_ACCESS_DENIED 0\r\nContent-Type: "
       "text/html\r\nContent-Length: 13\r\nConnection: close\r\n\r\n<p>denied</p>",
       false, " answered 403 Forbidden itself"},
      {"the server's 502", 502, "", false, "Server error downloading a.bin: 502 Bad Gateway"},
      {"the server's 403", 403, "", false, "Server error downloading a.bin: 403 Forbidden"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    const int upstream =
        row.upstream_dead ? std::stoi(TestHttpServer::dead_url("").substr(17)) : server_.port();
    TestProxy proxy(upstream);
    if (!row.proxy_answer.empty()) proxy.answer_itself(row.proxy_answer);
    EnvironmentOverride chosen("http_proxy", proxy.url());
    const std::string path = "/" + std::to_string(row.status) + "/a.bin";
    server_.serve(path, row.status, "bytes");
    const Manifest manifest{
        {"a.bin", std::string("http://") + kHost + path, testing::md5_hex("bytes"), 5}};

    auto done = download_files(install_.utf8(), manifest, fakes_.services, without_retries());

    ASSERT_FALSE(done.ok());
    if (row.error.starts_with(" ")) {
      EXPECT_EQ(done.error(), own + proxy.url() + row.error + " (not the server)");
    } else {
      EXPECT_EQ(done.error(), row.error);
    }
  }
}

// GIO refuses a URL with a broken %-escape that curl sends as it is.
TEST_F(Proxy, WhenTheSettingsCannotBeEvaluatedTheRequestGoesDirectlyAndTheReasonIsLoggedOnce) {
  server_.serve("/a%zz", 200, "bytes");
  auto client = HttpClient::create();
  ASSERT_TRUE(client.ok()) << client.error();

  for (int attempt = 0; attempt < 2; ++attempt) {
    auto head = (*client)->head(server_.url("/a%zz"));
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(head->status, 200);
  }

  auto lines = diag_.err();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("Could not use the system's proxy settings ("));
  EXPECT_THAT(lines[0], HasSubstr("); connecting without them"));
}

}  // namespace
}  // namespace drovanta

#endif
