/*
 * Runs run_sources() against a local HTTP server and checks the origin and mirrors it returns
 * together with the lines it logs. A table of cases drives one parameterized test, which serves
 * the list and signature a case holds, hands over the key if the case has one, and compares the
 * result. Signatures are made while the table is built and the key is parsed while a case runs, so
 * both must come from the same signer object. Plain tests after the table cover an unreachable
 * origin, a run without mirrors, and repeated addresses.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "published/manifest_signature.h"
#include "published/mirror_sources.h"
#include "support/capture_diag.h"
#include "support/minisign_fixtures.h"
#include "support/minisign_signer.h"
#include "support/test_http_server.h"

// The mirror list published beside the manifest, fetched from a real server: used when it is
// whole (and signed by the built-in key when there is one), otherwise ignored with one log line
// while the run keeps its other sources.
namespace drovanta {
namespace {

using testing::CaptureDiag;
using testing::TestHttpServer;
using testing::TestSigner;

constexpr const char* kListPath = "/tre/mirrors.json";
const std::string kSignaturePath = std::string(kListPath) + ".minisig";

const std::string kList = R"({"format": 1, "mirrors": [{"base": "http://m1.example.org/game"},)"
                          R"( {"base": "https://m2.example.org"}]})";

// ASSERT cannot be used in a function that returns a value, so a key that does not parse is
// reported and an empty one returned.
PublicKey key_of(const TestSigner& signer) {
  auto key = parse_public_key(signer.public_key_line());
  EXPECT_TRUE(key.ok()) << key.error();
  return key.ok() ? *key : PublicKey{};
}

std::shared_ptr<HttpClient> client() {
  auto made = HttpClient::create({std::chrono::milliseconds(10'000), std::chrono::seconds(10)});
  EXPECT_TRUE(made.ok());
  return *made;
}

struct Served {
  std::optional<std::string> list;       // none: 404
  std::optional<std::string> signature;  // none: 404
};

// One row of the table. `out` and `err` may contain {url}, which the test replaces, because the
// server's port is known only when the case runs.
struct FetchCase {
  std::string label;
  Served served;
  bool keyed;                      // the launcher has the signer's key built in
  std::vector<std::string> bases;  // the run's mirrors after the configured "http://conf"
  std::string out;                 // the one line on standard output, when any ("" none)
  std::string err;  // how the one line on standard error begins, when there is one ("" none)
};

// Made on first use and then kept, so it is ready however early the table is built, and its key
// matches the signatures in the table.
const TestSigner& signer() {
  static const TestSigner the_signer;
  return the_signer;
}

const TestSigner& other_signer() {
  static const TestSigner the_signer;
  return the_signer;
}

// One byte over the limit. Spaces alone are not valid JSON either, so the error expected for it
// also shows that the size is judged before the text is parsed.
const std::string kHuge = std::string(kMaxMirrorListBytes + 1, ' ');
// Kept in a constant so that the list served and the mirror expected name the same address.
const std::string kDeadBase = TestHttpServer::dead_url("");

class MirrorListFetch : public ::testing::TestWithParam<FetchCase> {};

TEST_P(MirrorListFetch, UsesAWholeTrustedListAndOtherwiseGoesOnWithoutIt) {
  const auto& c = GetParam();
  TestHttpServer server;
  if (c.served.list) server.serve(kListPath, 200, *c.served.list);
  if (c.served.signature) server.serve(kSignaturePath, 200, *c.served.signature);
  const std::string base = "http://" + server.host_port();
  const std::string list_url = base + kListPath;
  std::optional<PublicKey> key;
  if (c.keyed) key = key_of(signer());

  CaptureDiag diag;
  // The capture must exist before this call to see its lines. The temporary client lives until the
  // end of the statement, so it outlasts the call.
  const Sources sources = run_sources(*client(), base, {"http://conf"}, key);

  std::vector<std::string> expected = {"http://conf"};
  expected.insert(expected.end(), c.bases.begin(), c.bases.end());
  EXPECT_EQ(sources.origin, base);
  EXPECT_EQ(sources.mirrors, expected);
  // Replaces each {url}, 5 characters long, until none is left; this ends because the address put
  // in contains no {url}. "{url}.minisig" thus becomes the signature's address.
  const auto fill = [&](std::string line) {
    for (auto at = line.find("{url}"); at != std::string::npos; at = line.find("{url}")) {
      line.replace(at, 5, list_url);
    }
    return line;
  };
  std::vector<std::string> out;
  if (!c.out.empty()) out.push_back(fill(c.out));
  std::string sources_line = "Sources: " + base;
  for (const auto& mirror : expected) sources_line += ", " + mirror;
  // The line with the sources comes last and lists the origin, the configured mirrors and then
  // those of the list, in that order.
  out.push_back(sources_line);
  EXPECT_EQ(diag.out(), out);
  const auto err = diag.err();
  if (c.err.empty()) {
    EXPECT_EQ(err, std::vector<std::string>{});
  } else {
    // Stops here unless there is exactly one line, as err[0] is read next. Only its beginning is
    // compared, since the rest can vary, such as a key's id.
    ASSERT_EQ(err.size(), 1u);
    EXPECT_TRUE(err[0].starts_with(fill(c.err))) << err[0];
  }
}

const std::vector<std::string> kListed = {"http://m1.example.org/game", "https://m2.example.org"};

// A signature matters only to the keyed cases: the same unsigned list is used without a key and
// ignored with one. The torn, huge and non-HTTP lists have no key, so that their own fault is
// reported and not the missing signature. A missing list is no error even with a key and is logged
// on standard output. The labels become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Lists, MirrorListFetch,
    ::testing::Values(
        FetchCase{"UnsignedWithoutAKey",
                  {kList, std::nullopt},
                  false,
                  kListed,
                  "Mirror list {url}: 2 mirrors",
                  ""},
        FetchCase{"SignedByTheKey",
                  {kList, signer().sign(kList)},
                  true,
                  kListed,
                  "Mirror list {url}: 2 mirrors",
                  ""},
        FetchCase{"UnsignedWithAKey",
                  {kList, std::nullopt},
                  true,
                  {},
                  "",
                  "Mirror list {url} ignored: it must be signed by the launcher's key: its "
                  "signature {url}.minisig is missing: the server answered 404 Not Found"},
        FetchCase{"SignedByAnotherKey",
                  {kList, other_signer().sign(kList)},
                  true,
                  {},
                  "",
                  "Mirror list {url} ignored: it must be signed by the launcher's key: it is "
                  "signed by key "},
        FetchCase{"SignatureOverOtherBytes",
                  {kList, signer().sign(kList + " ")},
                  true,
                  {},
                  "",
                  "Mirror list {url} ignored: it must be signed by the launcher's key: its "
                  "signature by key "},
        FetchCase{"Missing", {std::nullopt, std::nullopt}, true, {}, "No mirror list at {url}", ""},
        FetchCase{"Torn",
                  {kList.substr(0, kList.size() / 2), std::nullopt},
                  false,
                  {},
                  "",
                  "Mirror list {url} ignored: the mirror list is not valid JSON"},
        FetchCase{"Huge",
                  {kHuge, std::nullopt},
                  false,
                  {},
                  "",
                  "Mirror list {url} ignored: the mirror list is larger than 64 KiB"},
        FetchCase{"NotHttp",
                  {R"({"format": 1, "mirrors": [{"base": "ftp://m"}]})", std::nullopt},
                  false,
                  {},
                  "",
                  "Mirror list {url} ignored: `mirrors[0]`.base: the base URL must begin with "
                  "http:// or https://"},
        // The list is taken as it is; whether a mirror answers is the downloads' concern.
        FetchCase{"NamesAHostThatRefusesConnections",
                  {R"({"format": 1, "mirrors": [{"base": ")" + kDeadBase + R"("}]})", std::nullopt},
                  false,
                  {kDeadBase},
                  "Mirror list {url}: 1 mirror",
                  ""}),
    [](const auto& test) { return test.param.label; });

// Here the request gets no answer at all, unlike a 404, so the line goes to standard error.
TEST(MirrorListFetch, AnOriginThatRefusesConnectionsLeavesTheConfiguredMirrors) {
  const std::string base = TestHttpServer::dead_url("");
  CaptureDiag diag;
  const Sources sources = run_sources(*client(), base, {"http://conf"}, std::nullopt);
  EXPECT_EQ(sources.mirrors, (std::vector<std::string>{"http://conf"}));
  const auto err = diag.err();
  ASSERT_EQ(err.size(), 1u);
  EXPECT_TRUE(
      err[0].starts_with("Mirror list " + base + "/tre/mirrors.json ignored: no response: "))
      << err[0];
}

TEST(MirrorListFetch, WithoutMirrorsTheRunHasItsOriginAlone) {
  TestHttpServer server;
  const std::string base = "http://" + server.host_port();
  CaptureDiag diag;
  const Sources sources = run_sources(*client(), base, {}, std::nullopt);
  EXPECT_EQ(sources.bases(), (std::vector<std::string>{base}));
  // The whole output is compared: with the origin alone there is no "Sources:" line.
  EXPECT_EQ(diag.out(), (std::vector<std::string>{"No mirror list at " + base + kListPath}));
  EXPECT_TRUE(diag.err().empty());
}

TEST(MirrorListFetch, TheOriginIsNeverAMirror) {
  TestHttpServer server;
  const std::string base = "http://" + server.host_port();
  const std::string list =
      R"({"format": 1, "mirrors": [{"base": ")" + base + R"(/"}, {"base": "http://m"}]})";
  server.serve(kListPath, 200, list);
  CaptureDiag diag;
  const Sources sources = run_sources(*client(), base, {base, "http://m"}, std::nullopt);
  EXPECT_EQ(sources.bases(), (std::vector<std::string>{base, "http://m"}));
}

}  // namespace
}  // namespace drovanta
