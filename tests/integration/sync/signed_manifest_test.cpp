/*
 * Runs fetch_manifest, the install that follows it and the game update check against an HTTP
 * server in the test process that serves a manifest and, at the same path plus ".minisig", its
 * signature. The tests build a RunFixture, serve the two documents, fetch with or without a key,
 * and then judge the returned manifest or error. They also read the fixture's timeline, which
 * shows how far the fetch got by the lines it logged and the paths it requested. The order under
 * test is manifest first, signature second, content last, so a refused signature has to stop
 * everything after it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/command_table.h"
#include "published/fetch_manifest.h"
#include "published/manifest_signature.h"
#include "published/manifest_signature_check.h"
#include "run_fixture.h"
#include "support/environment.h"
#include "support/minisign_fixtures.h"
#include "sync/commands.h"
#include "sync/records/verified_files.h"
#include "sync/updates/game_update_check.h"
#include "test_paths.h"

// The manifest and its .minisig served by a real HTTP server, checked with a trusted key.
namespace drovanta {
namespace {

using testing::fixture_key_line;
using testing::kFixtureKeyId;
using testing::kOtherFixtureKeyId;
using testing::minisign_fixture;
using testing::RunFixture;

// The signature path is derived from this one, as the fetch is expected to derive it: the request
// logs below are compared with both constants.
constexpr const char* kPath = "/tre/required-files.json";
const std::string kSignaturePath = std::string(kPath) + ".minisig";

// EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns a
// value. A line that does not parse marks the test as failed and yields a default key, so the
// caller still runs on to its own checks.
PublicKey key_from_line(const std::string& line) {
  auto key = parse_public_key(line);
  EXPECT_TRUE(key.ok()) << key.error();
  return key.ok() ? *key : PublicKey{};
}

PublicKey fixture_key() {
  return key_from_line(fixture_key_line("key.pub"));
}

// What the page does: fetch the manifest and only when that succeeds install from it.
Expected<void> install_as_the_page_does(RunFixture& run, const std::optional<PublicKey>& key) {
  // An empty key means that no signature is asked for, so one helper covers both the unsigned and
  // the signed install.
  auto manifest = fetch_manifest(run.server.url(kPath), {}, key);
  // Returning here keeps a refused manifest from reaching the run, which is what creates files.
  if (!manifest) return manifest.failure();
  return run.run(*manifest);
}

TEST(SignedManifest, AcceptsBothAlgorithmsAndLogsTheTrustedComment) {
  // The signature is the name of a fixture file; the comment is the text expected in the log,
  // which for the third case is its cleaned form.
  struct Case {
    std::string signature;
    std::string shown_comment;
  };
  // One document is accepted under each of the three signatures. The expected text of the last
  // case is spelled in UTF-8 bytes: c3 a9 is an accented e and ef bf bd is U+FFFD, the replacement
  // character.
  const std::vector<Case> cases = {
      {"required-files.json.minisig", "release 42: required-files.json"},
      {"required-files.json.legacy.minisig", "legacy release 42"},
      {"required-files.json.controls.minisig", "release [31m43[0m caf\xc3\xa9 \xef\xbf\xbd"},
  };
  const std::string document = minisign_fixture("required-files.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature);
    RunFixture run;
    run.server.serve(kPath, 200, document, {{"Content-Type", "application/json"}});
    run.server.serve(kSignaturePath, 200, minisign_fixture(c.signature));

    auto manifest = fetch_manifest(run.server.url(kPath), {}, fixture_key());

    ASSERT_TRUE(manifest.ok()) << manifest.error();
    ASSERT_EQ(manifest->size(), 2u);
    EXPECT_EQ((*manifest)[1].name, "data\\patch_01.tre");
    // The whole output is compared, so an extra, missing or reordered line fails. The verified
    // line has to stand before the preview of the text. The preview is expected to hold the full
    // document, so the fixture must stay short enough to fit in it.
    EXPECT_EQ(run.timeline.out(),
              (std::vector<std::string>{
                  "=== FETCHING MANIFEST ===", "URL: " + run.server.url(kPath),
                  "Response status: 200 OK", "Signature URL: " + run.server.url(kSignaturePath),
                  std::string("✓ Manifest signature verified: key ") + kFixtureKeyId +
                      ", trusted comment: " + c.shown_comment,
                  "Response text (first 500 chars): " + document,
                  "✓ Successfully fetched manifest with 2 files"}));
    EXPECT_TRUE(run.timeline.err().empty());
  }
}

// Each refusal comes before the manifest's text is read (no preview line, no entry) and leaves
// the installation directory as it was: the page installs nothing from a failed fetch.
TEST(SignedManifest, RefusesBeforeReadingAnyEntry) {
  const std::string document = minisign_fixture("required-files.json");
  const std::string signature = minisign_fixture("required-files.json.minisig");
  std::string changed = document;
  // Changes one letter and keeps the length, so the refusal cannot come from the size. The fixture
  // has to contain the word, since the result of find is used as an index unchecked.
  changed[changed.find("Tovrek")] = 't';
  const std::string mismatch = std::string("Refusing the manifest: its signature by key ") +
                               kFixtureKeyId + " does not match its content";
  // Replaces only the third of the four signature lines, release 42 becoming release 43. The
  // signature over the document is left intact, so what fails is the second signature, which
  // covers the trusted comment.
  auto trusted_comment_altered = [&] {
    auto lines = testing::text_lines(signature);
    lines[2] = "trusted comment: release 43: required-files.json";
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
  };

  struct Case {
    std::string label;
    std::string manifest;
    // A function rather than a text, because the cases are built before any server exists and some
    // need a status, a redirect or no answer set up at all.
    std::function<void(testing::TestHttpServer&)> serve_signature;
    std::string message;  // "{sig}" stands for the signature's URL
    // Set where the message ends in a transport error whose wording the test does not fix.
    bool message_is_prefix = false;
  };
  // The cases range from a signature that does not match, through one by another key, to one that
  // is missing, malformed or too large. The lambdas capture locals of this test by reference,
  // which is sound because they run only in the loop below.
  const std::vector<Case> cases = {
      {"one byte of the manifest changed", changed,
       [&](auto& server) { server.serve(kSignaturePath, 200, signature); }, mismatch},
      {"a name leading outside, unsigned", R"([["..\\evil.dll","u","m",1]])",
       [&](auto& server) { server.serve(kSignaturePath, 200, signature); }, mismatch},
      {"another key's signature", document,
       [&](auto& server) {
         // Here the key id decides: the message names the signing key and the trusted one instead
         // of reporting a mismatch.
         server.serve(kSignaturePath, 200, minisign_fixture("required-files.json.other.minisig"));
       },
       std::string("Refusing the manifest: it is signed by key ") + kOtherFixtureKeyId +
           ", but this launcher trusts key " + kFixtureKeyId},
      {"trusted comment altered", document,
       [&](auto& server) { server.serve(kSignaturePath, 200, trusted_comment_altered()); },
       std::string("Refusing the manifest: the trusted comment of its signature by key ") +
           kFixtureKeyId + " does not verify (it was altered)"},
      {"no signature (404)", document, [](auto&) {},
       "Refusing the manifest: its signature {sig} is missing: the server answered 404 Not Found"},
      {"signature refused (403)", document,
       [](auto& server) { server.serve(kSignaturePath, 403, "no"); },
       "Refusing the manifest: its signature {sig} is missing: the server answered 403 Forbidden"},
      {"signature on a server that is not there", document,
       [](auto& server) {
         // The signature request still reaches the test server, and so its log, before the
         // redirect leads to an address where nothing answers.
         server.redirect(kSignaturePath, testing::TestHttpServer::dead_url("/x.minisig"));
       },
       "Refusing the manifest: its signature {sig} is missing: no response: ", true},
      {"malformed signature", document,
       [](auto& server) { server.serve(kSignaturePath, 200, "untrusted comment: x\n"); },
       "Refusing the manifest: its signature {sig} is malformed: it has only 1 of its 4 lines"},
      {"endless signature", document,
       [](auto& server) {
         // One byte over the limit, the smallest size that has to be refused.
         server.serve(kSignaturePath, 200, std::string(kMaxSignatureBytes + 1, 'x'));
       },
       "Refusing the manifest: its signature {sig} is malformed: it is larger than 64 KiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new fixture for each case keeps the request log and the captured lines of one case out of
    // the next.
    RunFixture run;
    run.server.serve(kPath, 200, c.manifest);
    c.serve_signature(run.server);
    const std::string url = run.server.url(kPath);
    const std::string signature_url = run.server.url(kSignaturePath);
    std::string message = c.message;
    // The URL holds the server's port, known only now. The 5 is the length of "{sig}"; messages
    // without the placeholder stay as they are.
    if (auto at = message.find("{sig}"); at != std::string::npos) {
      message.replace(at, 5, signature_url);
    }

    auto manifest = fetch_manifest(url, {}, fixture_key());
    ASSERT_FALSE(manifest.ok());
    if (c.message_is_prefix) {
      EXPECT_TRUE(manifest.error().starts_with(message)) << manifest.error();
      // The prefix alone is not enough: some reason has to follow it.
      EXPECT_GT(manifest.error().size(), message.size());
    } else {
      EXPECT_EQ(manifest.error(), message);
    }
    EXPECT_EQ(run.timeline.err(), std::vector<std::string>{"ERROR: " + manifest.error()});
    EXPECT_EQ(
        run.timeline.out(),
        (std::vector<std::string>{"=== FETCHING MANIFEST ===", "URL: " + url,
                                  "Response status: 200 OK", "Signature URL: " + signature_url}));
    auto requests = run.timeline.requests();
    // At least two rather than exactly two: what is fixed is that the manifest is asked for first
    // and its signature next.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0], kPath);
    EXPECT_EQ(requests[1], kSignaturePath);
  }
}

TEST(SignedManifest, RefusedManifestLeavesTheInstallationDirectoryUntouched) {
  RunFixture run;
  const std::string content = testing::pseudo_random_bytes(3000);
  // The entry holds the URL of this run's server, so the manifest's text differs from the signed
  // fixture and the signature served below cannot match it.
  run.server.serve(kPath, 200, manifest_to_json({run.served("Tovrek.exe", content)}).dump());
  // A signature, but of another document.
  run.server.serve(kSignaturePath, 200, minisign_fixture("required-files.json.minisig"));
  const std::filesystem::path install_dir = path_from_utf8(run.install_dir);

  // Without a key the page installs from it.
  auto unsigned_install = install_as_the_page_does(run, std::nullopt);
  ASSERT_TRUE(unsigned_install.ok()) << unsigned_install.error();
  // Shows that the manifest can be installed, so that the refusal further down is owed to the key
  // and not to a broken entry.
  ASSERT_EQ(testing::read_file(install_dir / "Tovrek.exe"), content);
  // With the launcher's record of what that install wrote: the refused run must write neither.
  std::filesystem::remove_all(install_dir);
  std::filesystem::remove_all(run.dir / "app-data");

  auto refused = install_as_the_page_does(run, fixture_key());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), std::string("Refusing the manifest: its signature by key ") +
                                 kFixtureKeyId + " does not match its content");
  EXPECT_FALSE(std::filesystem::exists(install_dir));
  // The scratch directory holds both the installation and the launcher's data, so one check on it
  // covers both.
  EXPECT_TRUE(std::filesystem::is_empty(run.dir.path()));
}

TEST(SignedManifest, WithoutAKeyNoSignatureIsAskedFor) {
  // Two questions in one result: ok() tells whether the built-in key could be read, and the value
  // inside whether there is one. With a key the command would ask for a signature, so the test is
  // skipped.
  auto built_in = built_in_manifest_key();
  ASSERT_TRUE(built_in.ok()) << built_in.error();
  if (*built_in) GTEST_SKIP() << "this build has a manifest key built in";
  RunFixture run;
  run.server.serve(kPath, 200, "[]");
  // The override sits in an optional so that reset() can end it right after the two fetches. The
  // command is given no URL and finds the server through this variable.
  std::optional<testing::EnvironmentOverride> file_server;
  file_server.emplace("DROVANTA_FILE_SERVER", run.server.host_port());

  CommandTable table;
  add_sync_commands(table, std::make_shared<DownloadControl>());
  auto by_command = table.find("fetch_manifest")
                        ->handler(CommandArgs("fetch_manifest", Json::object()), run.fake.services);
  auto by_call = fetch_manifest(run.server.url(kPath));
  file_server.reset();

  ASSERT_TRUE(by_command.ok()) << by_command.error();
  ASSERT_TRUE(by_call.ok()) << by_call.error();
  // One request from the command and one from the direct call, both for the manifest itself.
  EXPECT_EQ(run.timeline.requests(), (std::vector<std::string>{kPath, kPath}));
  for (const auto& line : run.timeline.out()) EXPECT_FALSE(line.starts_with("Signature"));
}

// The real minisign signs a manifest written now, as an admin publishes one.
TEST(SignedManifest, AcceptsWhatMinisignSignsNow) {
#ifndef DROVANTA_TEST_MINISIGN
  GTEST_SKIP() << "minisign is not installed (Debian: minisign), or this is the Windows build";
#else
  RunFixture run;
  const auto& dir = run.dir;
  // Single quotes keep spaces in a path from splitting the shell command; a path that itself holds
  // a single quote would end the quoting early.
  auto quoted = [](const std::filesystem::path& path) { return "'" + path.string() + "'"; };
  auto minisign = [&](const std::string& arguments) {
    // Output goes to a log that is shown on failure, and empty input keeps a prompt from blocking
    // the test.
    std::string command = std::string(DROVANTA_TEST_MINISIGN) + " " + arguments + " >" +
                          quoted(dir / "minisign.log") + " 2>&1 </dev/null";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command << "\n" << testing::read_file(dir / "minisign.log");
    return status == 0;
  };
  // -G makes a key pair and -W leaves the secret key without a password, so that signing below
  // needs no input.
  ASSERT_TRUE(
      minisign("-G -W -p " + quoted(dir / "admin.pub") + " -s " + quoted(dir / "admin.key")));

  const std::string content = testing::pseudo_random_bytes(5000);
  Manifest published = {run.served("Tovrek.exe", content)};
  dir.write("required-files.json", manifest_to_json(published).dump(2));
  ASSERT_TRUE(minisign("-S -s " + quoted(dir / "admin.key") + " -m " +
                       quoted(dir / "required-files.json") + " -t 'release 7'"));
  // Served from the file that was signed: the signature covers exact bytes, and dumping the
  // manifest again with other spacing would break it.
  run.server.serve(kPath, 200, testing::read_file(dir / "required-files.json"));
  run.server.serve(kSignaturePath, 200, testing::read_file(dir / "required-files.json.minisig"));

  auto public_key = testing::text_lines(testing::read_file(dir / "admin.pub"));
  ASSERT_EQ(public_key.size(), 2u);
  PublicKey key = key_from_line(public_key[1]);
  // minisign names the key in its comment as the launcher prints it.
  EXPECT_EQ(public_key[0], "untrusted comment: minisign public key " + key_id_text(key.id));

  auto installed = install_as_the_page_does(run, key);

  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_TRUE(run.timeline.has_out("✓ Manifest signature verified: key " + key_id_text(key.id) +
                                   ", trusted comment: release 7"));
  EXPECT_EQ(testing::read_file(dir / "game" / "Tovrek.exe"), content);
#endif
}

// The update check under a built-in key: a manifest cached without one is not taken as checked,
// the one it fetches must carry the key's signature, and a 304 then costs no signature request.
TEST(SignedManifest, TheUpdateCheckTakesOnlyASignedManifestAndItsOwnCache) {
  RunFixture run;
  std::string document = minisign_fixture("required-files.json");
  // The handler reads the document by reference, so changing the variable later changes both the
  // body and its ETag.
  run.server.raw().Get(kPath, [&](const httplib::Request& request, httplib::Response& response) {
    const std::string etag = "\"" + testing::md5_hex(document) + "\"";
    if (request.get_header_value("If-None-Match") == etag) {
      response.status = 304;
      return;
    }
    response.set_header("ETag", etag);
    response.set_content(document, "application/json");
  });
  run.server.serve(kSignaturePath, 200, minisign_fixture("required-files.json.minisig"));
  ASSERT_TRUE(write_verified_files(run.fake.paths.data_dir, run.install_dir,
                                   {{"x.tre", {std::string(32, '0'), FileIdentity{}}}}));
  // The two sources differ only in the key, so any difference in the requests comes from it.
  const ManifestSource unsigned_source{run.server.url(kPath), std::nullopt, {}};
  const ManifestSource signed_source{run.server.url(kPath), fixture_key(), {}};
  auto check = [&](const ManifestSource& source) {
    return check_game_update(run.fake.paths.data_dir, run.install_dir, source);
  };
  auto requests_since = [&](std::size_t from) {
    auto all = run.timeline.requests();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  };

  // Leaves a manifest in the cache that was fetched without a key, which the signed check must not
  // rely on.
  auto first = check(unsigned_source);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->recorded);
  auto before = run.timeline.requests().size();
  auto update = check(signed_source);
  ASSERT_TRUE(update) << update.error();
  // Neither file of the manifest was ever installed here, so both are due.
  EXPECT_EQ(update->entries.size(), 2u);
  EXPECT_EQ(requests_since(before), (std::vector<std::string>{kPath, kSignaturePath}));

  before = run.timeline.requests().size();
  ASSERT_TRUE(check(signed_source));
  // The cached manifest now comes from a signed fetch, so its ETag is sent, the server answers 304
  // and the signature is not fetched again.
  EXPECT_EQ(requests_since(before), (std::vector<std::string>{kPath}));

  // A trailing space leaves the JSON's meaning alone but changes its bytes: the ETag no longer
  // matches, the whole text is sent, and the old signature does not fit it.
  document += " ";
  update = check(signed_source);
  ASSERT_FALSE(update);
  EXPECT_NE(update.error().find("signature"), std::string::npos) << update.error();
}

}  // namespace
}  // namespace drovanta
