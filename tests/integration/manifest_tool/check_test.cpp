/*
 * Checks folders against manifests and compares the status and printed text with what is expected.
 * Files go into a ScratchDir, either directly or through CheckedTree, which also has a manifest
 * built for them; a test may then change the tree before it calls testing::check_manifest. Status
 * 0 goes with a report of no problems, 1 with problem lines in `out`, and 2 with an input that
 * cannot be used, where `out` stays empty and `err` holds the reason. Tables whose cases alter
 * files build a new tree per case, so damage never carries over; the other tables share one tree.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "common/json.h"
#include "integration/manifest_tool/tool_fixture.h"
#include "published/fetch_manifest.h"
#include "published/manifest_signature.h"
#include "support/md5.h"
#include "support/minisign_fixtures.h"
#include "support/minisign_signer.h"

namespace drovanta {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScratchDir;

// Digest of the three bytes "abc", in lower case, the form the tool's reports are expected to
// print.
constexpr const char* kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";

// A folder and the manifest the tool built for it, outside the folder.
struct CheckedTree {
  // Three files of 3, 5 and 0 bytes give the totals the tests count on: 3 entries and 8 bytes. One
  // path holds blanks and letters beyond ASCII, one file is empty. EXPECT is used for the build
  // because an ASSERT returns from its function, which a constructor does not allow.
  CheckedTree() {
    dir.write("game/data/a.bin", "abc");
    dir.write("game/ui/ä ö/x y.cfg", "hello");
    dir.write("game/empty.txt", "");
    const auto built = testing::build_manifest(game(), "http://h", manifest());
    EXPECT_EQ(built.status, 0) << built.err;
  }
  std::filesystem::path game() const { return dir / "game"; }
  // Sits beside `game`, not in it, so the manifest cannot turn up among the files being checked.
  std::filesystem::path manifest() const { return dir / "m.json"; }

  ScratchDir dir;
};

TEST(ManifestCheck, AnIntactFolderHasNoProblems) {
  CheckedTree tree;
  const auto result = testing::check_manifest(tree.manifest(), tree.game());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "checked 3 entries: no problems\n");
  // 3 + 5 + 0 bytes make the 8 B. The match stops at "in " because the elapsed time differs from
  // run to run.
  EXPECT_THAT(result.err, HasSubstr("hashed 3 files, 8 B in "));
}

TEST(ManifestCheck, EachKindOfDamageIsOneLine) {
  struct Case {
    std::string label;
    std::function<void(CheckedTree&)> damage;
    std::string lines;
    std::string hashed;  // only files that are there are hashed
  };
  // "abd" is as long as "abc", so only the digest line appears. The missing file takes its 5 bytes
  // out of the sum (8 - 5 = 3), while the extra file adds nothing, as it has no entry to be
  // compared with. The 15 bytes written into the empty file raise the sum to 23.
  const std::vector<Case> cases = {
      {"damaged", [](CheckedTree& t) { t.dir.write("game/data/a.bin", "abd"); },
       "wrong digest: data/a.bin (manifest " + std::string(kAbcMd5) + ", file " +
           testing::md5_hex("abd") + ")\n",
       "hashed 3 files, 8 B"},
      {"missing", [](CheckedTree& t) { std::filesystem::remove(t.dir / "game/ui/ä ö/x y.cfg"); },
       "missing: ui/ä ö/x y.cfg\n", "hashed 2 files, 3 B"},
      {"extra", [](CheckedTree& t) { t.dir.write("game/ui/new file.txt", "new"); },
       "extra file: ui/new file.txt\n", "hashed 3 files, 8 B"},
      {"longer", [](CheckedTree& t) { t.dir.write("game/empty.txt", "no longer empty"); },
       "wrong digest: empty.txt (manifest d41d8cd98f00b204e9800998ecf8427e, file " +
           testing::md5_hex("no longer empty") +
           ")\nwrong size: empty.txt (manifest 0 bytes, file 15 bytes)\n",
       "hashed 3 files, 23 B"},
      {"folder",
       [](CheckedTree& t) {
         // The file has to go first, since a directory cannot be created under a name a file
         // holds. Its entry then names something that exists but has no content to hash, which is
         // reported as unreadable, not as missing; 5 + 0 bytes remain.
         std::filesystem::remove(t.dir / "game/data/a.bin");
         std::filesystem::create_directory(t.dir / "game/data/a.bin");
       },
       "cannot read: data/a.bin (" + std::make_error_code(std::errc::is_a_directory).message() +
           ")\n",
       "hashed 2 files, 5 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew in each round, so that every case starts from an intact folder and shows one kind
    // of damage.
    CheckedTree tree;
    c.damage(tree);
    const auto result = testing::check_manifest(tree.manifest(), tree.game());
    EXPECT_EQ(result.status, 1);
    // Problems are counted by line, not by file: the lengthened file fails on both digest and
    // size. The singular and plural endings below depend on this number.
    const std::size_t count = c.label == "longer" ? 2 : 1;
    EXPECT_EQ(result.out, c.lines + "checked 3 entries: " + std::to_string(count) +
                              (count == 1 ? " problem\n" : " problems\n"));
    // Adding " in " pins the end of the byte count, so the whole figure has to match.
    EXPECT_THAT(result.err, HasSubstr(c.hashed + " in "));
  }
}

// The launcher fetches a file once per entry, and finds no file equal to a digest that is none.
TEST(ManifestCheck, NamesGivenTwiceAndDigestsThatAreNoMd5AreReported) {
  ScratchDir dir;
  dir.write("game/a.bin", "abc");
  dir.write("game/sub/b.bin", "abc");
  // Order matters, because the report numbers entries from 1. Entry 3 is entry 2 with the other
  // separator and entry 4 is entry 1 with a leading "./", so both pairs name one file. The last
  // two entries have digests of the wrong form, one too short and one empty.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"a.bin", kAbcMd5},   {"sub/b.bin", kAbcMd5}, {"sub\\b.bin", kAbcMd5},
      {"./a.bin", kAbcMd5}, {"c.bin", "abc"},       {"d.bin", ""},
  };
  Json manifest = Json::array();
  for (const auto& [name, md5] : entries) {
    // Every entry says 3 bytes, the length of "abc", so no size line mixes into the expected
    // report.
    manifest.push_back({{"name", name}, {"url", "http://h/x"}, {"md5", md5}, {"size", 3}});
  }
  dir.write("m.json", manifest.dump());
  // c.bin exists and has the right size, which leaves its digest as the only complaint. d.bin is
  // never written and so gets two lines, one for the digest and one for the absence: 2 + 1 + 2 = 5
  // problems.
  dir.write("game/c.bin", "abc");
  const auto result = testing::check_manifest(dir / "m.json", dir / "game");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "twice: sub\\b.bin (entries 2 and 3)\n"
            "twice: ./a.bin (entries 1 and 4)\n"
            "not an MD5: c.bin (manifest abc)\n"
            "not an MD5: d.bin (manifest \"\")\n"
            "missing: d.bin\n"
            "checked 6 entries: 5 problems\n");
}

// The size in the manifest is only the download's total to the launcher, so the digest can
// match while the size does not.
TEST(ManifestCheck, ASizeThatDiffersFromTheManifestsIsReportedAlone) {
  ScratchDir dir;
  dir.write("game/a.bin", "abc");
  // The raw strings close right at the quotes around the digest, so the text stays valid JSON. The
  // size is one more than the 3 bytes written, while the digest is the true one.
  dir.write("m.json", R"([{"name": "a.bin", "url": "http://h/a.bin", "md5": ")" +
                          std::string(kAbcMd5) + R"(", "size": 4}])");
  const auto result = testing::check_manifest(dir / "m.json", dir / "game");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "wrong size: a.bin (manifest 4 bytes, file 3 bytes)\n"
            "checked 1 entry: 1 problem\n");
}

// Names with either separator, digests in upper case with blanks around them, a UTF-16
// document with its byte-order mark: all read as the launcher reads them.
TEST(ManifestCheck, ReadsTheManifestAsTheLauncherDoes) {
  ScratchDir dir;
  dir.write("game/data/sub/a.bin", "abc");
  // Backslashes in a raw string reach the JSON text as they stand, so the JSON parser is what
  // turns `\\` into one separator and `\t` into a tab. The name starts with a blank, and the
  // digest has a blank before it and the tab after it.
  const std::string text = R"([{"name": " data\\sub\\a.bin", "url": "http://h/a", "md5": " )" +
                           std::string("900150983CD24FB0D6963F7D28E17F72") + R"(\t", "size": 3}])";
  // FF FE marks little-endian order, so the low byte of each unit comes first.
  std::string utf16 = "\xFF\xFE";
  // Putting a zero byte after each character is a correct conversion only because the text is pure
  // ASCII: `[` becomes 5B 00. A letter beyond ASCII in the text would need a real conversion.
  for (char c : text) {
    utf16 += c;
    utf16 += '\0';
  }
  dir.write("m.json", utf16);
  const auto result = testing::check_manifest(dir / "m.json", dir / "game");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "checked 1 entry: no problems\n");
}

TEST(ManifestCheck, AMalformedManifestGetsTheLaunchersMessageWithLineAndColumn) {
  CheckedTree tree;
  const std::string text = "[\n  {\"name\": \"a.bin\", \"url\": \"http://h/a\",\n   \"md5\": 5}\n]";
  tree.dir.write("bad.json", text);
  const auto result = testing::check_manifest(tree.dir / "bad.json", tree.game());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  // Parsing the same text directly yields the expected message, so the comparison below holds the
  // tool to the launcher's wording, column included, without repeating it here.
  const auto launcher = read_manifest_text(text);
  // Has to stop the test on failure, since the lines after it read the error.
  ASSERT_FALSE(launcher.ok());
  EXPECT_THAT(launcher.error(),
              HasSubstr("`md5` must be a string, found an integer at line 3, column "));
  // Compares the whole error stream, so any further line, such as a hashing summary, would fail
  // the test.
  EXPECT_EQ(result.err, "drovanta-manifest check: cannot use the manifest " +
                            utf8_from_path(tree.dir / "bad.json") + ": " + launcher.error() + "\n");
}

TEST(ManifestCheck, AManifestThatCannotBeUsedOrAFolderThatIsNoneIsStatus2) {
  CheckedTree tree;
  // Well-formed JSON with all four fields, so it is the name that gets it refused. Such a name
  // makes the whole manifest unusable, in contrast to a bad digest, which is one problem among
  // others.
  tree.dir.write("outside.json", R"([{"name": "../x", "url": "u", "md5": "m", "size": 1}])");
  struct Case {
    std::filesystem::path manifest;
    std::filesystem::path dir;
    std::string message;
  };
  // The paths go wrong in turn: no manifest there, a folder given as the manifest, a refused name,
  // no folder there, and a file given as the folder. One tree serves all five, as no case changes
  // it.
  const std::vector<Case> cases = {
      {tree.dir / "none.json", tree.game(), "cannot use the manifest"},
      {tree.game(), tree.game(), "cannot use the manifest"},
      {tree.dir / "outside.json", tree.game(),
       "Refusing file name \"../x\" from the manifest: it has a \"..\" component"},
      {tree.manifest(), tree.dir / "none", utf8_from_path(tree.dir / "none") + " does not exist"},
      {tree.manifest(), tree.manifest(), utf8_from_path(tree.manifest()) + " is not a folder"},
  };
  for (const auto& c : cases) {
    const auto result = testing::check_manifest(c.manifest, c.dir);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_EQ(result.out, "");
  }
}

TEST(ManifestCheck, WhatBuildLeavesOutIsNoExtraFile) {
  CheckedTree tree;
  // Left out of the check without any pattern: the first run below reports the log file but not
  // this one.
  tree.dir.write("game/.git/HEAD", "ref");
  tree.dir.write("game/logs/run.log", "x");
  CheckOptions options;
  options.manifest = tree.manifest();
  options.dir = tree.game();
  const auto without_pattern = testing::check_manifest(options);
  EXPECT_EQ(without_pattern.out, "extra file: logs/run.log\nchecked 3 entries: 1 problem\n");
  // The pattern has no folder in it and still covers logs/run.log, so it is not tied to the top of
  // the tree.
  options.exclude = {"*.log"};
  const auto with_pattern = testing::check_manifest(options);
  EXPECT_EQ(with_pattern.status, 0);
  EXPECT_EQ(with_pattern.out, "checked 3 entries: no problems\n");
}

TEST(ManifestCheck, TheManifestInsideTheFolderIsNoExtraFile) {
  ScratchDir dir;
  dir.write("game/a.bin", "abc");
  // Written before the build, so the build too has to leave it out: the manifest ends up with one
  // entry, for a.bin. No key is given, so the content need not be a real signature.
  dir.write("game/tre/required-files.json.minisig", "signature");
  const auto manifest = dir / "game" / "tre" / "required-files.json";
  ASSERT_EQ(testing::build_manifest(dir / "game", "http://h", manifest).status, 0);
  const auto result = testing::check_manifest(manifest, dir / "game");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "checked 1 entry: no problems\n");
}

// --key verifies MANIFEST.minisig as the launcher does: a manifest rebuilt and not signed
// again, one signed by another key or a signature that is no longer whole are problems.
TEST(ManifestCheck, WithAKeyTheSignatureIsVerifiedAndNamed) {
  // The check is given the key of `signer` in every case; `other` only makes the signature that
  // must be turned down.
  const testing::TestSigner signer;
  const testing::TestSigner other;
  const std::string key_id = key_id_text(parse_public_key(signer.public_key_line())->id);
  struct Case {
    std::string label;
    std::function<void(CheckedTree&)> change;
    std::string first_line;  // what the check says of the signature
  };
  // Each case has its own scratch folder, so the path is not known when the table is written. The
  // lines carry {sig} instead, and the loop fills it in.
  const auto signature = [](const CheckedTree& t) {
    return utf8_from_path(t.manifest()) + ".minisig";
  };
  const std::vector<Case> cases = {
      {"signed", [](CheckedTree&) {},
       "signature verified: {sig} (key " + key_id + ", trusted comment: release 7)"},
      {"rebuilt",
       [](CheckedTree& t) {
         t.dir.write("game/empty.txt", "");
         t.dir.write("game/new.txt", "new");
         // Gives the manifest a fourth entry, for new.txt, while the signature beside it still
         // belongs to the three-entry text. A failing ASSERT leaves only this lambda, not the
         // test.
         ASSERT_EQ(testing::build_manifest(t.game(), "http://h", t.manifest()).status, 0);
       },
       "bad signature: {sig}: its signature by key " + key_id + " does not match its content"},
      {"other key",
       [&](CheckedTree& t) {
         t.dir.write("m.json.minisig", other.sign(testing::read_file(t.manifest())));
       },
       "bad signature: {sig}: it is signed by key "},
      {"cut", [](CheckedTree& t) { t.dir.write("m.json.minisig", "untrusted comment: x\n"); },
       "bad signature: {sig}: its signature file is malformed: it has only 1 of its 4 lines"},
      {"missing", [](CheckedTree& t) { std::filesystem::remove(t.dir / "m.json.minisig"); },
       "missing signature: {sig}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CheckedTree tree;
    // Signed before the change is applied, so each case starts from a valid signature.
    tree.dir.write("m.json.minisig", signer.sign(testing::read_file(tree.manifest()), "release 7"));
    c.change(tree);
    CheckOptions options;
    options.manifest = tree.manifest();
    options.dir = tree.game();
    options.key = signer.public_key_line();
    const auto result = testing::check_manifest(options);
    std::string expected = c.first_line;
    // Replaces the five characters of "{sig}". Every line in the table must contain the mark:
    // without it `find` gives npos and `replace` throws.
    expected.replace(expected.find("{sig}"), 5, signature(tree));
    EXPECT_THAT(result.out, ::testing::StartsWith(expected));
    const bool verified = c.label == "signed";
    EXPECT_EQ(result.status, verified ? 0 : 1) << result.out;
    // The rebuilt manifest matches its folder again, with 3 + 1 entries. In all the failing cases
    // the files are in order, which leaves the signature as the one problem.
    const std::size_t entries = c.label == "rebuilt" ? 4 : 3;
    EXPECT_THAT(result.out,
                ::testing::EndsWith(fmt::format("checked {} entries and the signature: {}\n",
                                                entries, verified ? "no problems" : "1 problem")));
  }
}

// The key as minisign writes it (minisign.pub, comment and key line), over a manifest and
// signature made by the real minisign; without --key a signature beside it is only noted.
TEST(ManifestCheck, TheKeyIsReadFromAMinisignKeyFile) {
  ScratchDir dir;
  dir.write("www/required-files.json", testing::minisign_fixture("required-files.json"));
  dir.write("www/required-files.json.minisig",
            testing::minisign_fixture("required-files.json.minisig"));
  dir.write("minisign.pub", testing::minisign_fixture("key.pub"));
  // The folder stays empty, so the test looks only at what is said of the signature and leaves
  // status and problem count alone.
  std::filesystem::create_directories(dir / "game");
  CheckOptions options;
  options.manifest = dir / "www/required-files.json";
  options.dir = dir / "game";
  const auto unverified = testing::check_manifest(options);
  EXPECT_THAT(unverified.err, HasSubstr("note: " + utf8_from_path(options.manifest) +
                                        ".minisig was not verified: give the launcher's public "
                                        "key with --key\n"));
  EXPECT_THAT(unverified.out, Not(HasSubstr("signature")));

  // The same option that took a key line in the test above here takes the path of a file. Nothing
  // else changes between the two runs, so the differences come from the key.
  options.key = utf8_from_path(dir / "minisign.pub");
  const auto verified = testing::check_manifest(options);
  EXPECT_THAT(verified.out,
              ::testing::StartsWith("signature verified: " + utf8_from_path(options.manifest) +
                                    ".minisig (key " + testing::kFixtureKeyId +
                                    ", trusted comment: release 42: required-files.json)\n"));
  EXPECT_THAT(verified.err, Not(HasSubstr("note:")));
}

TEST(ManifestCheck, AKeyThatCannotBeReadIsStatus2) {
  CheckedTree tree;
  tree.dir.write("empty.pub", "untrusted comment: nothing else\n");
  tree.dir.write("two.pub", testing::fixture_key_line("key.pub") + "\n" +
                                testing::fixture_key_line("other.pub") + "\n");
  // A text that is neither a key nor a path, a file with just the comment line, and a file with
  // two key lines. None falls back to an unverified check: the status is 2 and no report is
  // printed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"RWQnot-a-key", "is neither a public key line nor a file"},
      {utf8_from_path(tree.dir / "empty.pub"), "holds no minisign public key: it holds no key"},
      {utf8_from_path(tree.dir / "two.pub"), "more than one line besides its comment"},
  };
  for (const auto& [key, message] : cases) {
    SCOPED_TRACE(key);
    CheckOptions options;
    options.manifest = tree.manifest();
    options.dir = tree.game();
    options.key = key;
    const auto result = testing::check_manifest(options);
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, HasSubstr(message));
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace drovanta
