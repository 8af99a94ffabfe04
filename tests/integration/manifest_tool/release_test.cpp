/*
 * Runs the tool as a process to write a release document for two small executables and to check
 * that document again. Released does the first step in its constructor, in a scratch folder of its
 * own; a test then alters an executable, the document or the signature and looks at what `check
 * --release` prints and returns. Differences give a line each and status 1, unusable input gives
 * status 2, and what could not be compared gives only a warning. Where a test edits the document,
 * it parses it, changes a field and writes it back through the library's own functions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "integration/manifest_tool/tool_process.h"
#include "published/release_document.h"
#include "support/minisign_signer.h"
#include "support/test_http_server.h"

// The release document as the admin makes and checks it: the tool run as a process.
namespace drovanta {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;
using testing::TestHttpServer;

const std::string kWindowsBytes = "MZ the Windows launcher";
// The literal is split after \x7f because a hex escape takes in every hex digit that follows:
// written as one, the E of ELF would become part of the escape.
const std::string kLinuxBytes =
    "\x7f"
    "ELF the Linux launcher";
// Only the last letter differs, so the size check passes and the SHA-256 alone can show the
// change.
const std::string kChangedLinuxBytes =
    "\x7f"
    "ELF the Linux launcheR";  // the same size

// Gives the expected digest of a whole content in the hex form the document holds, so that the
// tests need no hashes written out by hand.
std::string sha256_of(std::string_view bytes) {
  Sha256 hash;
  hash.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
  return hash.finish_hex();
}

// Two executables and the release document the tool wrote for them.
struct Released {
  // Uses EXPECT, as googletest's ASSERT macros return from the function and cannot be used in a
  // constructor. A failed run is therefore reported, and the test goes on to trip over the missing
  // document. The blanks and the ä in the first name put both the passing of arguments and the
  // escaping of URLs to the test.
  explicit Released(const std::string& base_url = "https://files.example.org/launcher/") {
    dir.write("out/drovanta launcher ä.exe", kWindowsBytes);
    dir.write("out/drovanta-launcher", kLinuxBytes);
    const auto made = run({"release", "--version", "0.2.0", "--windows", windows(), "--linux",
                           linux_executable(), "--base-url", base_url, "--page",
                           "https://files.example.org/", "--output", document()});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "");
  }
  std::string windows() const { return utf8_from_path(dir / "out/drovanta launcher ä.exe"); }
  std::string linux_executable() const { return utf8_from_path(dir / "out/drovanta-launcher"); }
  std::string document() const { return utf8_from_path(dir / "release.json"); }
  testing::ToolResult run(const std::vector<std::string>& arguments) const {
    return testing::run_tool(dir, arguments);
  }
  // Always names the document; a test adds the executables, the key or --url as it needs them.
  // With nothing added, neither executable is compared.
  testing::ToolResult check(std::vector<std::string> more = {}) const {
    std::vector<std::string> arguments = {"check", "--release", document()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return run(arguments);
  }

  // One folder for each object, so a loop that makes a new Released for each case starts from
  // intact files.
  ScratchDir dir;
};

TEST(ManifestToolRelease, WritesADocumentThatNamesEachExecutableUnderTheBaseUrl) {
  Released released;
  auto document = parse_release_document(testing::read_file(released.dir / "release.json"));
  ASSERT_TRUE(document.ok()) << document.error();
  EXPECT_EQ(document->version, "0.2.0");
  EXPECT_EQ(document->page, "https://files.example.org/");
  ASSERT_TRUE(document->windows);
  // In the URL each blank becomes %20 and the ä becomes its two UTF-8 bytes, %C3%A4. The base URL
  // was given with a closing slash, and no second one is added.
  EXPECT_EQ(document->windows->url,
            "https://files.example.org/launcher/drovanta%20launcher%20%C3%A4.exe");
  EXPECT_EQ(document->windows->size, kWindowsBytes.size());
  EXPECT_EQ(document->windows->sha256, sha256_of(kWindowsBytes));
  ASSERT_TRUE(document->linux);
  EXPECT_EQ(document->linux->url, "https://files.example.org/launcher/drovanta-launcher");
  EXPECT_EQ(document->linux->size, kLinuxBytes.size());
  EXPECT_EQ(document->linux->sha256, sha256_of(kLinuxBytes));

  // Both executables are given, so no warning comes before the summary and the output can be
  // compared as a whole.
  const auto intact =
      released.check({"--windows", released.windows(), "--linux", released.linux_executable()});
  EXPECT_EQ(intact.status, 0) << intact.err;
  EXPECT_EQ(intact.out, "checked release 0.2.0: no problems\n");
}

TEST(ManifestToolRelease, RefusesInputTheLauncherCouldNotUseAndWritesNothing) {
  ScratchDir dir;
  dir.write("l.exe", "MZ");
  dir.write("empty.exe", "");
  const std::string exe = utf8_from_path(dir / "l.exe");
  struct Case {
    std::string version, executable, base_url, message;
  };
  // The first two cases fail on the version, the third on the base URL, and the last two on the
  // executable, which is missing or empty. For the missing file only the option's name is
  // compared, which leaves the system's wording of the error open.
  const std::vector<Case> cases = {
      {"0.2-beta", exe, "http://h", "the version \"0.2-beta\" is not valid"},
      {"1.2.3.4.5", exe, "http://h", "more than 4 parts"},
      {"0.2", exe, "ftp://h", "the base URL must begin with http:// or https://"},
      {"0.2", utf8_from_path(dir / "none.exe"), "http://h", "--windows "},
      {"0.2", utf8_from_path(dir / "empty.exe"), "http://h", "empty.exe is empty"},
  };
  for (const auto& c : cases) {
    const auto result =
        testing::run_tool(dir, {"release", "--version", c.version, "--windows", c.executable,
                                "--base-url", c.base_url, "-o", utf8_from_path(dir / "r.json")});
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_THAT(result.err, HasSubstr(c.message));
    // The output path is the same in all cases, so a file written by one refused run would be
    // noticed here.
    EXPECT_FALSE(std::filesystem::exists(dir / "r.json")) << c.message;
  }
}

TEST(ManifestToolRelease, CheckNamesEachDifferenceWithStatus1) {
  // The change is applied after the document was written. The expected lines come from a function,
  // because they hold paths that are not known until the case has its own scratch folder.
  struct Case {
    std::string label;
    std::function<void(Released&)> change;
    std::function<std::string(const Released&)> lines;
  };
  const std::vector<Case> cases = {
      {"changed", [](Released& r) { r.dir.write("out/drovanta-launcher", kChangedLinuxBytes); },
       [](const Released& r) {
         return "SHA-256 differs: linux (document " + sha256_of(kLinuxBytes) + ", " +
                r.linux_executable() + " " + sha256_of(kChangedLinuxBytes) + ")\n";
       }},
      {"wrong size",
       [](Released& r) {
         // Here the document is altered and the executable is not: the file has 23 bytes and the
         // document then says 24. The digest still agrees, so the size line is the only one
         // expected.
         auto document = parse_release_document(testing::read_file(r.dir / "release.json"));
         document->linux->size += 1;
         r.dir.write("release.json", release_document_json(*document));
       },
       [](const Released& r) {
         return "size differs: linux (document " + std::to_string(kLinuxBytes.size() + 1) +
                " bytes, " + r.linux_executable() + " " + std::to_string(kLinuxBytes.size()) +
                " bytes)\n";
       }},
  };
  for (const auto& c : cases) {
    Released released;
    c.change(released);
    const auto result =
        released.check({"--linux", released.linux_executable(), "--windows", released.windows()});
    EXPECT_EQ(result.status, 1) << c.label << "\n" << result.err;
    // The comparison is exact, so a second line for the same executable, or one for the untouched
    // Windows file, would fail the test.
    EXPECT_EQ(result.out, c.lines(released) + "checked release 0.2.0: 1 problem\n") << c.label;
  }
}

// With the release key, the document's signature is checked as the launcher checks it: a
// document written again and not signed again is a problem.
TEST(ManifestToolRelease, CheckWithAKeyVerifiesTheDocumentsSignature) {
  const testing::TestSigner signer;
  Released released;
  // Signs the document's bytes as they stand in the file. The check is not told where the
  // signature is; it looks for it at the document's path with .minisig added.
  released.dir.write(
      "release.json.minisig",
      signer.sign(testing::read_file(released.dir / "release.json"), "launcher 0.2"));
  const auto verified = released.check({"--key", signer.public_key_line()});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_THAT(verified.out,
              HasSubstr("signature verified: " + released.document() + ".minisig (key "));
  EXPECT_THAT(verified.out, HasSubstr("checked release 0.2.0 and its signature: no problems\n"));

  // Releases again over the same document, now with the changed Linux file alone, and leaves the
  // old signature in place. The signature is still from the right key, so the message is about
  // content that does not match.
  released.dir.write("out/drovanta-launcher", kChangedLinuxBytes);
  ASSERT_EQ(released
                .run({"release", "--version", "0.2.0", "--linux", released.linux_executable(),
                      "--base-url", "https://h/", "--output", released.document()})
                .status,
            0);
  const auto stale = released.check({"--key", signer.public_key_line()});
  EXPECT_EQ(stale.status, 1);
  EXPECT_THAT(stale.out, HasSubstr("bad signature: " + released.document() +
                                   ".minisig: its signature by key "));
  EXPECT_THAT(stale.out, HasSubstr("checked release 0.2.0 and its signature: 1 problem\n"));
}

// Warnings tell what was not compared; they are no problems.
TEST(ManifestToolRelease, CheckWarnsOfWhatItCouldNotCompare) {
  Released released;
  auto document = parse_release_document(testing::read_file(released.dir / "release.json"));
  // Leaves one gap on each side: the document names a Windows executable for which no file is
  // given, and a Linux file is given that the document does not name.
  document->linux.reset();
  released.dir.write("release.json", release_document_json(*document));

  const auto result = released.check({"--linux", released.linux_executable()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "warning: windows: no file given to compare with\n"
            "warning: linux: the document names no such executable; " +
                released.linux_executable() +
                " not checked\n"
                "checked release 0.2.0: no problems\n");

  // This is valid JSON but names no executable. It is refused with status 2, as unusable input and
  // not as a difference.
  released.dir.write("release.json", "{\"version\": \"0.2.0\"}");
  const auto invalid = released.check();
  EXPECT_EQ(invalid.status, 2);
  EXPECT_THAT(invalid.err, HasSubstr("cannot use the release document "));
}

TEST(ManifestToolRelease, CheckWithUrlReportsAUrlThatServesNothing) {
  // The server must be running before the document is made, since its address goes into the URLs.
  // The base is given without a closing slash, and the tool puts one before the file name.
  TestHttpServer server;
  // Registered under the plain name although the document holds the escaped URL, because the
  // server routes by the decoded path. The Linux file gets no route and so answers 404.
  server.serve("/launcher/drovanta launcher ä.exe", 200, kWindowsBytes);
  Released released(server.url("/launcher"));
  const auto result = released.check({"--url"});
  EXPECT_EQ(result.status, 1);
  // Nothing is printed for the Windows URL, which answers as it should. The two warnings do not
  // count, which leaves one problem.
  EXPECT_EQ(result.out,
            "warning: windows: no file given to compare with\n"
            "warning: linux: no file given to compare with\n"
            "url status: linux (404 Not Found from " +
                server.url("/launcher/drovanta-launcher") +
                ")\n"
                "checked release 0.2.0: 1 problem\n");
}

}  // namespace
}  // namespace drovanta
