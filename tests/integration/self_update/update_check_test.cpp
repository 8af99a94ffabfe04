/*
 * Runs the update check and the executable download against a local HTTP server, with real
 * signatures and digests. The base fixture serves a program and trusts one signer's key; a test
 * publishes a release document with its signature, then checks for an update as version 1.4.0. The
 * derived fixture adds a scratch directory and hands an asset straight to the download step, with
 * no document or signature involved. The last test needs neither fixture and covers only how paths
 * are derived.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "self_update/launcher_files.h"
#include "self_update/update_check.h"
#include "support/minisign_signer.h"
#include "support/scratch_dir.h"
#include "support/sha256.h"
#include "support/test_http_server.h"

namespace drovanta {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;
using testing::sha256_of;
using testing::TestHttpServer;
using testing::TestSigner;

constexpr const char* kRunning = "1.4.0";
// 24 bytes; the default size and digest in document() come from this string, so editing it keeps
// the served file and its description in step.
const std::string kProgram = "the new launcher's bytes";

class UpdateCheck : public ::testing::Test {
 protected:
  UpdateCheck() {
    source_.release_url = server_.url("/release.json");
    source_.key = *parse_public_key(signer_.public_key_line());
    server_.serve("/launcher-1.5.0", 200, kProgram);
  }

  // Only the linux asset is filled in, which is why a check for another system has nothing to
  // offer.
  std::string document(const std::string& version, std::uint64_t size = kProgram.size(),
                       const std::string& sha256 = sha256_of(kProgram)) {
    ReleaseDocument release{version, "https://example.org/launcher", {}, {}};
    release.linux = ReleaseAsset{server_.url("/launcher-1.5.0"), size, sha256};
    return release_document_json(release);
  }

  // Publishes the document, with a signature by `signer` unless told otherwise.
  void publish(const std::string& text, const TestSigner* signer) {
    server_.serve("/release.json", 200, text);
    // The signature covers this exact text, so a test that changes the document has to publish it
    // again, signature included.
    if (signer != nullptr) server_.serve("/release.json.minisig", 200, signer->sign(text));
  }

  // The result has two layers: an error means the check itself failed or refused, while success
  // holding an empty optional means there is nothing to offer. Tests must look at both.
  Expected<std::optional<OfferedUpdate>> check(std::string_view system = "linux") {
    auto client = HttpClient::create();
    return check_for_update(**client, source_, kRunning, system);
  }

  TestHttpServer server_;
  TestSigner signer_;
  UpdateSource source_;
};

TEST_F(UpdateCheck, ANewerSignedReleaseIsOfferedWithItsExecutable) {
  // Version parts have to compare as numbers: 10 is above 4, though as text "1.10.0" sorts before
  // "1.4.0".
  publish(document("1.10.0"), &signer_);
  auto offered = check();
  ASSERT_TRUE(offered) << offered.error();
  ASSERT_TRUE(*offered);
  EXPECT_EQ((*offered)->version, "1.10.0");
  EXPECT_EQ((*offered)->page, "https://example.org/launcher");
  EXPECT_EQ((*offered)->executable.sha256, sha256_of(kProgram));
}

TEST_F(UpdateCheck, TheSameOrAnOlderVersionOrAnotherSystemOffersNothing) {
  // "1.4" covers a missing last part, which must not make it differ upwards from 1.4.0; "0.99"
  // covers a large minor number under a smaller major one.
  for (const char* version : {"1.4.0", "1.4", "1.3.9", "0.99"}) {
    publish(document(version), &signer_);
    auto offered = check();
    ASSERT_TRUE(offered) << version << ": " << offered.error();
    EXPECT_FALSE(*offered) << version;
  }
  // 2.0.0 is newer than the running version, so only the system can be the reason for the empty
  // offer.
  publish(document("2.0.0"), &signer_);
  auto for_windows = check("windows");
  ASSERT_TRUE(for_windows);
  EXPECT_FALSE(*for_windows);
}

TEST_F(UpdateCheck, AnUnsignedWronglySignedOrAlteredReleaseIsRefused) {
  TestSigner stranger;
  const std::string text = document("2.0.0");
  struct Case {
    const char* what;
    std::string published;
    std::string signature;  // empty: none served
    const char* message;
  } cases[] = {
      {"unsigned", text, "", "signature could not be fetched"},
      {"another key", text, stranger.sign(text), "Refusing the release document"},
      {"altered after signing", document("2.0.1"), signer_.sign(text),
       "Refusing the release document"},
      {"a broken signature", text, "not a signature", "signature is malformed"},
  };
  for (const auto& c : cases) {
    // A fresh server for each case keeps the signature of one case from answering for the next;
    // the trusted key in source_ stays the same throughout.
    TestHttpServer server;
    source_.release_url = server.url("/release.json");
    server.serve("/release.json", 200, c.published);
    if (!c.signature.empty()) server.serve("/release.json.minisig", 200, c.signature);
    auto offered = check();
    ASSERT_FALSE(offered) << c.what;
    EXPECT_THAT(offered.error(), HasSubstr(c.message)) << c.what;
  }
}

class PendingDownload : public UpdateCheck {
 protected:
  Expected<void> download(const ReleaseAsset& executable) {
    auto client = HttpClient::create();
    return download_pending_executable(**client, executable, files_);
  }

  ScratchDir dir_;
  // Initialised from dir_, so it must stay declared after it.
  LauncherFiles files_{dir_ / "drovanta-launcher"};
};

TEST_F(PendingDownload, AMatchingExecutableWaitsBesideTheProgramMarkedExecutable) {
  auto fetched = download({server_.url("/launcher-1.5.0"), kProgram.size(), sha256_of(kProgram)});
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(testing::read_file(files_.pending()), kProgram);
  EXPECT_FALSE(std::filesystem::exists(files_.download()));
#ifndef _WIN32  // where files carry an execute bit
  const auto perms = std::filesystem::status(files_.pending()).permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
#endif
}

TEST_F(PendingDownload, AWrongDigestSizeOrAnswerLeavesNothingBehind) {
  const std::string url = server_.url("/launcher-1.5.0");
  // Each case breaks one thing. With 24 bytes served, announcing 25 ends in too few bytes and
  // announcing 23 in too many, while the wrong hash comes with the right size so that only the
  // digest can object.
  struct Case {
    const char* what;
    ReleaseAsset executable;
    const char* message;
  } cases[] = {
      {"wrong hash", {url, kProgram.size(), sha256_of("other bytes")}, "SHA-256"},
      {"announced longer", {url, kProgram.size() + 1, sha256_of(kProgram)}, "bytes arrived"},
      {"announced shorter", {url, kProgram.size() - 1, sha256_of(kProgram)}, "more than"},
      {"missing", {server_.url("/nothing"), 10, sha256_of(kProgram)}, "404"},
  };
  for (const auto& c : cases) {
    auto fetched = download(c.executable);
    ASSERT_FALSE(fetched) << c.what;
    EXPECT_THAT(fetched.error(), HasSubstr(c.message)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(files_.pending())) << c.what;
    EXPECT_FALSE(std::filesystem::exists(files_.download())) << c.what;
  }
}

// The mapping works from either name: a path ending in .new leads back to the program without the
// suffix, and the program's path leads to the copy with it.
TEST(LauncherFilesOf, APendingCopyBelongsToTheProgramItReplaces) {
  EXPECT_EQ(launcher_files_of("/opt/d/drovanta-launcher.new").program, "/opt/d/drovanta-launcher");
  EXPECT_EQ(launcher_files_of("/opt/d/drovanta-launcher").pending(),
            "/opt/d/drovanta-launcher.new");
}

}  // namespace
}  // namespace drovanta
