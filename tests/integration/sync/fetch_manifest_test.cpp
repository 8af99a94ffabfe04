/*
 * Integration checks of the manifest fetch against a local HTTP server: what it returns, which
 * message it fails with and which lines it logs on the way. The fixture points
 * DROVANTA_FILE_SERVER at its server, so a test first sets up a route, then either runs the
 * registered command or calls fetch_manifest directly when it needs its own retry policy or
 * timeouts. The captured output is then compared with the result, mostly as whole vectors, so one
 * extra log line fails a test. The last tests check how the URL is built from the environment and
 * need no server.
 */
#include "published/fetch_manifest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include "common/command_table.h"
#include "support/capture_diag.h"
#include "support/environment.h"
#include "support/fake_services.h"
#include "support/test_http_server.h"
#include "sync/commands.h"

namespace drovanta {
namespace {

using testing::CaptureDiag;
using testing::TestHttpServer;

constexpr const char* kPath = "/tre/required-files.json";

// A fetch whose every failure is final at once, as when retries are built out.
const RetryPolicy kNoRetries{0, {}};

// Members are destroyed in reverse order: the capture ends first, and the server goes last, after
// the override that names its address.
class FetchManifest : public ::testing::Test {
 protected:
  void SetUp() override { point_at(server_.host_port()); }

  // May be called again within a test: emplace destroys the previous override before it constructs
  // the next, so two never exist at once.
  void point_at(const std::string& address) {
    file_server_.emplace("DROVANTA_FILE_SERVER", address);
  }
  std::string url() const { return server_.url(kPath); }

  // Runs the command as the page calls it.
  Expected<Json> run_command() {
    // A fresh table for each call leaves no registration behind, and going through it also checks
    // the name and the Async mode the page depends on.
    CommandTable table;
    add_sync_commands(table, std::make_shared<DownloadControl>());
    const Command* command = table.find("fetch_manifest");
    EXPECT_NE(command, nullptr);
    EXPECT_EQ(command->runs, Runs::Async);
    return command->handler(CommandArgs("fetch_manifest", Json::object()), fakes_.services);
  }

  // Runs the command and expects it to fail with `message`, logged once after "ERROR: ".
  void expect_failure(const std::string& message) {
    // The ASSERT below returns from this helper only, so the calling test goes on after a failure.
    // As err() is compared whole, the message must be the first and only error line since diag_
    // was constructed.
    auto result = run_command();
    ASSERT_FALSE(result.ok()) << result->dump();
    EXPECT_EQ(result.error(), message);
    EXPECT_EQ(diag_.err(), std::vector<std::string>{"ERROR: " + message});
  }

  // Built from url(), so it fits only tests that fetch from server_ and not those that start a
  // server of their own.
  std::vector<std::string> lines_up_to_status(const std::string& status) {
    return {"=== FETCHING MANIFEST ===", "URL: " + url(), "Response status: " + status};
  }

  TestHttpServer server_;
  std::optional<testing::EnvironmentOverride> file_server_;
  testing::FakeServices fakes_;
  CaptureDiag diag_;
};

TEST_F(FetchManifest, ReturnsTheNormalisedManifestAndLogsEachStep) {
  // One entry in object form and one in array form, as both are accepted. The spaces, the tab and
  // the ideographic space U+3000 must be trimmed, the extra "version" key dropped, and the largest
  // 64-bit size, 2^64 - 1, kept exact rather than rounded through a double.
  const std::string document =
      "[{\"name\":\"  data\\\\a.tre \",\"url\":\" http://files/a.tre\\t\",\"md5\":\"\\u3000ABC \","
      "\"size\":10,\"version\":7},\n"
      " [\"Tovrek.exe\",\"http://files/t.exe\",\"0123456789abcdef0123456789abcdef\","
      "18446744073709551615]]";
  server_.serve(kPath, 200, document, {{"Content-Type", "application/json"}});

  auto result = run_command();

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->dump(),
            R"([{"name":"data\\a.tre","url":"http://files/a.tre","md5":"ABC","size":10},)"
            R"({"name":"Tovrek.exe","url":"http://files/t.exe",)"
            R"("md5":"0123456789abcdef0123456789abcdef","size":18446744073709551615}])");
  auto expected = lines_up_to_status("200 OK");
  // The document is shorter than 500 characters, so the preview is all of it, with its escapes and
  // line break as sent, not the normalised form.
  expected.push_back("Response text (first 500 chars): " + document);
  expected.push_back("✓ Successfully fetched manifest with 2 files");
  EXPECT_EQ(diag_.out(), expected);
  EXPECT_TRUE(diag_.err().empty());
}

TEST_F(FetchManifest, EmptyManifestAndAnyTwoHundredStatusSucceed) {
  server_.serve(kPath, 201, "[]");
  auto result = run_command();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, Json::array());
  auto expected = lines_up_to_status("201 Created");
  expected.push_back("Response text (first 500 chars): []");
  expected.push_back("✓ Successfully fetched manifest with 0 files");
  EXPECT_EQ(diag_.out(), expected);
}

TEST_F(FetchManifest, StatusOutsideTwoHundredsFailsWithoutReadingTheBody) {
  struct Case {
    int status;
    std::string status_text;
    std::string reason;
  };
  // 599 has no registered reason phrase, so the status line and the reason fall back to different
  // texts. 304 fails here like other statuses outside 200 to 299.
  for (const auto& test : std::vector<Case>{{404, "404 Not Found", "Not Found"},
                                            {503, "503 Service Unavailable", "Service Unavailable"},
                                            {599, "599 <unknown status code>", "Unknown"},
                                            {304, "304 Not Modified", "Not Modified"}}) {
    SCOPED_TRACE(test.status);
    // Each case gets its own server and capture, since lines from an earlier case would otherwise
    // spoil the whole-vector comparisons.
    TestHttpServer server;
    server.serve(kPath, test.status, "[]");
    point_at(server.host_port());
    CaptureDiag diag;

    // Without retries a 503 is final at once; a retried one would add "trying again" lines to
    // err().
    auto result = fetch_manifest(manifest_url(), {}, std::nullopt, kNoRetries);

    ASSERT_FALSE(result.ok());
    std::string message = "Server returned error: " + test.status_text + " - " + test.reason;
    EXPECT_EQ(result.error(), message);
    EXPECT_EQ(diag.out(),
              (std::vector<std::string>{"=== FETCHING MANIFEST ===", "URL: " + server.url(kPath),
                                        "Response status: " + test.status_text}));
    EXPECT_EQ(diag.err(), std::vector<std::string>{"ERROR: " + message});
  }
}

TEST_F(FetchManifest, PassingFailuresAreTriedAgainAndTheLastIsFinal) {
  int requests = 0;
  server_.get(kPath, [&](const httplib::Request&, httplib::Response& response) {
    switch (++requests) {
      case 1:
        response.status = 503;
        response.set_header("Retry-After", "1");
        return;
      case 2:  // a body cut short
        // Promises 100 bytes, sends 2 and returns false, which makes httplib drop the connection.
        // The status has arrived by then, so this attempt fails while reading the body.
        response.set_content_provider(100, "application/json",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                        sink.write("[[", 2);
                                        return false;
                                      });
        return;
      default:
        response.set_content("[[\"a\",\"u\",\"m\",3]]", "application/json");
    }
  });
  auto fetched =
      fetch_manifest(url(), {}, std::nullopt, RetryPolicy{3, std::chrono::milliseconds(10)});
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(requests, 3);
  ASSERT_EQ(diag_.err().size(), 2u);
  // The wait is the 1 second from Retry-After, not the policy's 10 ms.
  EXPECT_EQ(diag_.err()[0],
            "Manifest fetch failed: Server returned error: 503 Service Unavailable - Service "
            "Unavailable; trying again in 1.0s (1 of 3)");
  EXPECT_TRUE(diag_.err()[1].starts_with("Manifest fetch failed: Failed to read response text: "))
      << diag_.err()[1];

  // A server that never recovers: the last attempt's message is the failure, as without retries.
  TestHttpServer failing;
  failing.serve(kPath, 502, "");
  CaptureDiag diag;
  auto refused = fetch_manifest(failing.url(kPath), {}, std::nullopt,
                                RetryPolicy{3, std::chrono::milliseconds(10)});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Server returned error: 502 Bad Gateway - Bad Gateway");
  // One first attempt and three retries: three "trying again" lines, then the final ERROR line.
  EXPECT_EQ(diag.err().size(), 4u);
  EXPECT_EQ(diag.err().back(), "ERROR: " + refused.error());
}

TEST_F(FetchManifest, DecodesByCharsetHeaderAndByteOrderMark) {
  // Byte E9 is é in ISO-8859-1 and must come out as the UTF-8 pair C3 A9. Read as UTF-8, E9
  // followed by a dot would be malformed.
  server_.serve(kPath, 200, "[[\"caf\xE9.txt\",\"u\",\"m\",1]]",
                {{"Content-Type", "application/json; charset=ISO-8859-1"}});
  auto latin1 = run_command();
  ASSERT_TRUE(latin1.ok()) << latin1.error();
  EXPECT_EQ((*latin1)[0]["name"], "caf\xC3\xA9.txt");

  // FF FE is the little-endian UTF-16 mark, and the loop follows each ASCII character with a zero
  // byte, so "[" becomes 5B 00. The header still claims ISO-8859-1, so this passes only if the
  // mark outranks it.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[[\"x\",\"u\",\"m\",2]]")) utf16 += std::string{c, '\0'};
  TestHttpServer other;
  other.serve(kPath, 200, utf16, {{"Content-Type", "application/json; charset=ISO-8859-1"}});
  point_at(other.host_port());
  auto marked = run_command();
  ASSERT_TRUE(marked.ok()) << marked.error();
  EXPECT_EQ((*marked)[0]["size"], 2);
}

TEST_F(FetchManifest, BodyCutShortFailsToReadTheText) {
  server_.serve_cut(kPath, "[[\"a\",\"u\",", 4000);
  auto result = fetch_manifest(manifest_url(), {}, std::nullopt, kNoRetries);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("Failed to read response text: ")) << result.error();
  // Some cause must follow the prefix; its wording is left open.
  EXPECT_GT(result.error().size(), std::string("Failed to read response text: ").size());
  EXPECT_EQ(diag_.err(), std::vector<std::string>{"ERROR: " + result.error()});
  EXPECT_EQ(diag_.out(), lines_up_to_status("200 OK"));  // no preview
}

TEST_F(FetchManifest, ServerThatIsNotThereFailsToFetch) {
  std::string dead = TestHttpServer::dead_url("");
  point_at(dead.substr(std::string("http://").size()));
  auto result = fetch_manifest(manifest_url(), {}, std::nullopt, kNoRetries);
  ASSERT_FALSE(result.ok());
  std::string prefix = "Failed to fetch manifest from " + dead + kPath + ": ";
  EXPECT_TRUE(result.error().starts_with(prefix)) << result.error();
  EXPECT_GT(result.error().size(), prefix.size());
  // No status line, because no response ever came.
  EXPECT_EQ(diag_.out(),
            (std::vector<std::string>{"=== FETCHING MANIFEST ===", "URL: " + dead + kPath}));
  EXPECT_EQ(diag_.err(), std::vector<std::string>{"ERROR: " + result.error()});
}

TEST_F(FetchManifest, FollowsARedirect) {
  server_.redirect(kPath, "/mirror/files.json", 301);
  server_.serve("/mirror/files.json", 200, "[[\"a\",\"u\",\"m\",3]]");
  auto result = run_command();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->size(), 1u);
  // The logged status is that of the final answer, not the 301.
  EXPECT_EQ(diag_.out()[2], "Response status: 200 OK");
}

TEST_F(FetchManifest, DocumentThatIsNoManifestIsEchoed) {
  // Valid JSON, but with the array inside an object: the top level itself must be the array.
  const std::string document = R"({"files": [["a","u","m",1]]})";
  server_.serve(kPath, 200, document);
  expect_failure(
      "Failed to parse manifest JSON: expected an array of file entries, found an object at "
      "line 1, column 1. Response was: " +
      document);
  EXPECT_EQ(diag_.out().back(), "Response text (first 500 chars): " + document);
}

TEST_F(FetchManifest, LongBrokenDocumentIsCutInPreviewAndEcho) {
  // 1200 characters, beyond both limits: the preview keeps 500 and the error echo 1000. Only the
  // echo marks the cut, as the preview's label already states its length.
  const std::string document = "[" + std::string(1199, 'x');
  server_.serve(kPath, 200, document);
  auto result = run_command();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("Failed to parse manifest JSON: syntax error"))
      << result.error();
  EXPECT_TRUE(
      result.error().ends_with(". Response was: " + document.substr(0, 1000) + "... (truncated)"));
  EXPECT_EQ(diag_.out().back(), "Response text (first 500 chars): " + document.substr(0, 500));
}

TEST_F(FetchManifest, NameLeadingOutsideIsRefusedAfterTrimming) {
  // One bad name refuses the whole manifest, although ok.dat is fine. The message shows the name
  // without its two leading spaces, and the backslash counts as a separator.
  server_.serve(kPath, 200, R"([["ok.dat","u","m",1],["  ..\\evil.dll","u","m",1]])");
  expect_failure(
      "Refusing file name \"..\\evil.dll\" from the manifest: it has a \"..\" component and "
      "would lead outside the installation directory");
  EXPECT_FALSE(diag_.out().back().starts_with("✓"));
}

// A server that stops sending is given up on by the client's own time limit (here 1 s).
TEST_F(FetchManifest, SilentServerFailsOnceNothingArrivesForTheLimit) {
  struct Case {
    const char* label;
    std::function<void(TestHttpServer&)> arrange;
    // "{url}" stands for the address, which is known only once the case's server is running; the
    // loop fills it in.
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"silent before the head", [](TestHttpServer& s) { s.stall_before_head(kPath); },
       "Failed to fetch manifest from {url}: "},
      {"silent in the body", [](TestHttpServer& s) { s.stall_mid_body(kPath, "[[\"a\",", 4000); },
       "Failed to read response text: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestHttpServer server;
    c.arrange(server);
    CaptureDiag diag;
    const std::string url = server.url(kPath);

    auto result =
        fetch_manifest(url, HttpTimeouts{std::chrono::seconds(30), std::chrono::seconds(1)},
                       std::nullopt, kNoRetries);

    ASSERT_FALSE(result.ok());
    std::string prefix = c.prefix;
    if (auto at = prefix.find("{url}"); at != std::string::npos) prefix.replace(at, 5, url);
    EXPECT_TRUE(result.error().starts_with(prefix)) << result.error();
    EXPECT_NE(result.error().find("Operation too slow"), std::string::npos) << result.error();
    EXPECT_EQ(diag.err(), std::vector<std::string>{"ERROR: " + result.error()});
  }
}

TEST_F(FetchManifest, EndlessBodyIsCutAtTheLimit) {
  server_.get(kPath, [](const httplib::Request&, httplib::Response& response) {
    // A chunked answer declares no length, so the client can notice the excess only by counting
    // what arrives.
    response.set_chunked_content_provider(
        "application/json", [](std::size_t, httplib::DataSink& sink) {
          // Blocks of 64 KiB: 1024 of them make exactly 64 MiB, and the next one exceeds it. The
          // provider has no end of its own and stops when write reports that the client has gone.
          static const std::string block = "[" + std::string(64 * 1024 - 1, ' ');
          return sink.write(block.data(), block.size());
        });
  });
  // Expecting a single error line also rules out a logged retry of the oversized body.
  expect_failure("Failed to read response text: the manifest is larger than 64 MiB");
  EXPECT_EQ(diag_.out(), lines_up_to_status("200 OK"));
}

TEST(ManifestUrl, UsesTheEnvironmentThenTheBuildDefault) {
  const std::string built_in =
      std::string("http://") + DROVANTA_FILE_SERVER_DEFAULT + "/tre/required-files.json";
  // An empty variable counts as unset, and a server given with a scheme keeps it.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"files.example:8081", "http://files.example:8081/tre/required-files.json"},
      {"", built_in},
      {std::nullopt, built_in},
      {"https://files.example", "https://files.example/tre/required-files.json"},
  };
  for (const auto& [server, url] : cases) {
    SCOPED_TRACE(server.value_or("(unset)"));
    testing::EnvironmentOverride file_server("DROVANTA_FILE_SERVER", server);
    EXPECT_EQ(manifest_url(), url);
  }
}

TEST(ManifestUrl, ServerAddressKeepsAGivenSchemeAndDefaultsToHttp) {
  // Trailing slashes go, however many, so that appending a path gives no double slash. The scheme
  // is recognised in either case but kept as written.
  const std::pair<const char*, const char*> cases[] = {
      {"files.example", "http://files.example"},
      {"files.example:8081", "http://files.example:8081"},
      {"files.example/", "http://files.example"},
      {"https://files.example:8443", "https://files.example:8443"},
      {"HTTPS://files.example//", "HTTPS://files.example"},
      {"http://files.example", "http://files.example"},
  };
  for (const auto& [server, base] : cases) EXPECT_EQ(server_base_url(server), base) << server;
}

}  // namespace
}  // namespace drovanta
