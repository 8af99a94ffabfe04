/*
 * Tests the `mirrors` command, run as a process of its own, and the `check` command with a mirror
 * list, run inside the test process against a local HTTP server. The first two tests look at the
 * written list: it must parse back into the bases given, and a refused base must leave an earlier
 * file as it was. The MirrorCheck fixture builds one manifest of three small files served under
 * /g; its tests then write a mirror list beside it, run the check and compare the printed lines.
 * Status 0 stands for no problems, 1 for differences found and 2 for input that could not be used.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "integration/manifest_tool/tool_fixture.h"
#include "integration/manifest_tool/tool_process.h"
#include "published/manifest_signature.h"
#include "published/mirror_list.h"
#include "support/minisign_signer.h"
#include "support/test_http_server.h"

// The mirror list the tool writes, and `check --mirrors` against mirrors served by a real server.
namespace drovanta {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;
using testing::TestHttpServer;

TEST(ManifestToolMirrors, WritesTheListTheLauncherReads) {
  ScratchDir dir;
  // UTF-8 text, because the path is passed as a program argument and is then expected unchanged in
  // the tool's message.
  const std::string output = utf8_from_path(dir / "www/tre/mirrors.json");
  std::filesystem::create_directories(dir / "www/tre");
  const auto result =
      testing::run_tool(dir, {"mirrors", "--base", "https://m1.example.org/game/", "--base",
                              "http://203.0.113.7:8080", "--output", output});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "wrote 2 mirrors to " + output + "\n");
  const std::string text = testing::read_file(dir / "www/tre/mirrors.json");
  auto list = parse_mirror_list(text);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->bases,
            (std::vector<std::string>{"https://m1.example.org/game", "http://203.0.113.7:8080"}));
  // Comparing the whole listing also shows that no temporary or backup file stays beside the list.
  EXPECT_EQ(testing::entry_names(dir / "www/tre"), (std::vector<std::string>{"mirrors.json"}));
}

TEST(ManifestToolMirrors, RefusesBasesTheLauncherWouldNotUseAndWritesNothing) {
  ScratchDir dir;
  // An earlier list at the output path: if a refused run opened or replaced the file before it had
  // looked at the bases, this text would be gone.
  dir.write("old/mirrors.json", "old list");
  struct Case {
    std::vector<std::string> bases;
    std::string message;
  };
  // The last case holds two bases that are each well formed. They differ only in the case of the
  // host and in the closing slash, so they count as one place, and the message names both
  // spellings as they were typed.
  const std::vector<Case> cases = {
      {{"ftp://m.example.org"},
       "--base ftp://m.example.org: the base URL must begin with http:// or https://"},
      {{"http://m.example.org/?v=1"},
       "--base http://m.example.org/?v=1: the base URL must not have a query (?) or a fragment"},
      {{"https://"}, "--base https://: the base URL has no host"},
      {{"http://a.example.org/g", "http://A.example.org/g/"},
       "--base http://A.example.org/g/ names the same place as http://a.example.org/g"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"mirrors", "-o",
                                          utf8_from_path(dir / "old/mirrors.json")};
    // Each base needs a --base of its own, so the case with two bases passes the option twice.
    for (const auto& base : c.bases) {
      arguments.push_back("--base");
      arguments.push_back(base);
    }
    const auto result = testing::run_tool(dir, arguments);
    EXPECT_EQ(result.status, 2) << c.message;
    // The message must begin with the program and command name, followed by the offending base as
    // given, so that an admin who passed several can tell which one was refused.
    EXPECT_THAT(result.err, HasSubstr("drovanta-manifest mirrors: " + c.message));
    EXPECT_EQ(testing::read_file(dir / "old/mirrors.json"), "old list") << c.message;
  }
}

// The origin and four mirrors on one server, each under its own path: one whole, one missing a
// file, one with a file of the wrong size, one with wrong bytes of the right size.
class MirrorCheck : public ::testing::Test {
 protected:
  // The manifest is built last, from the folder on disk and with /g as the base URL, so its
  // entries are a.bin (3 bytes), b.bin (4 bytes) and sub/c.bin (5 bytes). The ASSERT makes a
  // failed build end the setup, and googletest then skips the test body.
  void SetUp() override {
    dir_.write("game/a.bin", "abc");
    dir_.write("game/b.bin", "abcd");
    dir_.write("game/sub/c.bin", "hello");
    for (const std::string prefix : {"/g", "/m1", "/m2", "/m3", "/m4"}) {
      server_.serve(prefix + "/a.bin", 200, "abc");
      // No route is registered for /m2/b.bin, so the server answers it with 404. /m3/b.bin has
      // five bytes where the manifest says four.
      if (prefix != "/m2")
        server_.serve(prefix + "/b.bin", 200, prefix == "/m3" ? "abcde" : "abcd");
      // "HELLO" is as long as "hello", so a look at status and size cannot tell /m4 from a whole
      // mirror; only a hash of the content can.
      server_.serve(prefix + "/sub/c.bin", 200, prefix == "/m4" ? "HELLO" : "hello");
    }
    ASSERT_EQ(testing::build_manifest(dir_ / "game", server_.url("/g"), manifest()).status, 0);
  }

  std::filesystem::path manifest() const { return dir_ / "m.json"; }

  // Writes mirrors.json anew on each call, so a test may check several sets of mirrors in turn. No
  // key is set, hence no signature is asked for. With deep false the status and size of each
  // answer are compared, with deep true the MD5 of the bytes as well.
  testing::ToolResult check(const std::vector<std::string>& mirrors, bool deep) {
    dir_.write("mirrors.json", mirror_list_json(MirrorList{mirrors}));
    CheckOptions options;
    options.manifest = manifest();
    options.dir = dir_ / "game";
    options.mirrors = dir_ / "mirrors.json";
    options.deep = deep;
    return testing::check_manifest(options);
  }

  std::string mirror(const std::string& prefix) const { return server_.url(prefix); }

  ScratchDir dir_;
  TestHttpServer server_;
};

TEST_F(MirrorCheck, NamesEachMirrorAndEntryThatDiffersAndTheBytesOnlyWhenDeep) {
  const std::vector<std::string> mirrors = {mirror("/m1"), mirror("/m2"), mirror("/m3"),
                                            mirror("/m4")};
  // What both runs print for the first three mirrors, in the order of the list: the lines for
  // differing entries come first, then the mirror's own summary. A deep check adds nothing here,
  // because /m1 is whole and the faults of /m2 and /m3 already show in the status and the size.
  const std::string head_lines =
      "mirror " + mirror("/m1") + ": serves all 3 entries\n" +
      "mirror missing: b.bin (404 Not Found from " + mirror("/m2/b.bin") + ")\n" + "mirror " +
      mirror("/m2") + ": 1 of 3 entries differ\n" +
      "mirror wrong size: b.bin (manifest 4 bytes, 5 bytes from " + mirror("/m3/b.bin") + ")\n" +
      "mirror " + mirror("/m3") + ": 1 of 3 entries differ\n";

  // The shallow run passes /m4, so the two problems are b.bin on /m2 and b.bin on /m3. Three
  // entries on four mirrors make the 12 URLs told on the error stream.
  const auto shallow = check(mirrors, false);
  EXPECT_EQ(shallow.status, 1);
  EXPECT_EQ(shallow.out, head_lines + "mirror " + mirror("/m4") +
                             ": serves all 3 entries\n"
                             "checked 3 entries with 4 mirrors: 2 problems\n");
  EXPECT_THAT(shallow.err, HasSubstr("checked 12 URLs on 4 mirrors\n"));

  // The deep run finds the third problem: the manifest holds the MD5 of "hello", the mirror's
  // bytes give that of "HELLO".
  const auto deep = check(mirrors, true);
  EXPECT_EQ(deep.status, 1);
  EXPECT_EQ(deep.out, head_lines +
                          "mirror wrong MD5: sub/c.bin (manifest 5d41402abc4b2a76b9719d911017c592, "
                          "eb61eead90e3b899c6bcbe27ac581660 from " +
                          mirror("/m4/sub/c.bin") + ")\n" + "mirror " + mirror("/m4") +
                          ": 1 of 3 entries differ\n"
                          "checked 3 entries with 4 mirrors: 3 problems\n");

  // A single whole mirror gives status 0 even when checked deep, and the summary says "1 mirror"
  // in the singular.
  const auto whole = check({mirror("/m1")}, true);
  EXPECT_EQ(whole.status, 0) << whole.out;
  EXPECT_EQ(whole.out, "mirror " + mirror("/m1") +
                           ": serves all 3 entries\n"
                           "checked 3 entries with 1 mirror: no problems\n");
}

TEST_F(MirrorCheck, AMirrorThatRefusesConnectionsIsUnreachableForEachEntry) {
  const std::string dead = TestHttpServer::dead_url("/game");
  const auto result = check({dead}, false);
  EXPECT_EQ(result.status, 1);
  // Only the beginning of each line is compared, since the reason after the colon is the wording
  // of the network error.
  for (const std::string name : {"a.bin", "b.bin", "sub/c.bin"}) {
    EXPECT_THAT(result.out,
                HasSubstr("mirror unreachable: " + name + " (" + dead + "/" + name + ": "));
  }
  // Problems are counted per entry and not per mirror, so one dead mirror makes three.
  EXPECT_THAT(result.out, ::testing::EndsWith("mirror " + dead +
                                              ": 3 of 3 entries differ\n"
                                              "checked 3 entries with 1 mirror: 3 problems\n"));
}

TEST_F(MirrorCheck, ADamagedListOrAnUnknownOriginIsAUsageError) {
  dir_.write("torn.json", R"({"format": 1, "mirrors": [)");
  CheckOptions options;
  options.manifest = manifest();
  options.dir = dir_ / "game";
  options.mirrors = dir_ / "torn.json";
  const auto torn = testing::check_manifest(options);
  EXPECT_EQ(torn.status, 2);
  EXPECT_THAT(torn.err, HasSubstr("cannot use the mirror list "));
  EXPECT_THAT(torn.err, HasSubstr("the mirror list is not valid JSON"));
  // Status 2 comes with nothing on the output stream: the list is refused before any result is
  // printed.
  EXPECT_EQ(torn.out, "");

  // A base no entry lies under is a mistake: nothing would be checked.
  dir_.write("mirrors.json", mirror_list_json(MirrorList{{mirror("/m2/sub")}}));
  options.mirrors = dir_ / "mirrors.json";
  // Every entry's URL begins with the server's /g/, so none lies under /elsewhere.
  options.base_url = server_.url("/elsewhere");
  const auto elsewhere = testing::check_manifest(options);
  EXPECT_EQ(elsewhere.status, 2);
  EXPECT_THAT(elsewhere.err, HasSubstr("no entry's URL lies under " + server_.url("/elsewhere")));
}

// Only the entries under the origin's base given are looked for on the mirrors.
TEST_F(MirrorCheck, EntriesOutsideTheOriginsBaseKeepTheirOneSource) {
  // The mirror base stands in for the origin base given below. The URL /g/sub/c.bin without /g/sub
  // leaves /c.bin, which is looked for at /m2/sub/c.bin and found there. That /m2 has no b.bin
  // does no harm, because b.bin lies outside /g/sub.
  dir_.write("mirrors.json", mirror_list_json(MirrorList{{mirror("/m2/sub")}}));
  CheckOptions options;
  options.manifest = manifest();
  options.dir = dir_ / "game";
  options.mirrors = dir_ / "mirrors.json";
  options.base_url = server_.url("/g/sub");
  const auto result = testing::check_manifest(options);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "mirror " + mirror("/m2/sub") +
                            ": serves its 1 entry\n"
                            "checked 3 entries with 1 mirror: no problems\n");
  // The two entries are a.bin and b.bin. They are told on the error stream and are not counted as
  // problems.
  EXPECT_THAT(result.err,
              HasSubstr("not on mirrors: 2 entries outside " + server_.url("/g/sub") + "\n"));
}

// With --key the list's signature is verified as the launcher verifies it: a list it would
// ignore is a problem.
TEST_F(MirrorCheck, WithAKeyTheListsSignatureIsVerifiedToo) {
  const testing::TestSigner signer;
  const testing::TestSigner other;
  const std::string key_id = key_id_text(parse_public_key(signer.public_key_line())->id);
  const std::string list = mirror_list_json(MirrorList{{mirror("/m1")}});
  // The key applies to the manifest too, so the manifest gets a good signature here. Without it
  // each case would report one problem more and the first could not end with status 0.
  dir_.write("m.json.minisig", signer.sign(testing::read_file(manifest()), "manifest"));
  const std::string signature = utf8_from_path(dir_ / "mirrors.json.minisig");
  struct Case {
    std::string label;
    std::string list_signature;
    std::string line;  // what the check says of the list's signature
  };
  // The second case is signed by a key other than the one given. The third is signed by the right
  // key, but over the list with a blank added, so the key matches and the content does not.
  const std::vector<Case> cases = {
      {"signed", signer.sign(list, "mirrors 1"),
       "signature verified: " + signature + " (key " + key_id + ", trusted comment: mirrors 1)"},
      {"other key", other.sign(list), "bad signature: " + signature + ": it is signed by key "},
      {"other bytes", signer.sign(list + " "),
       "bad signature: " + signature + ": its signature by key " + key_id +
           " does not match its content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    dir_.write("mirrors.json", list);
    dir_.write("mirrors.json.minisig", c.list_signature);
    CheckOptions options;
    options.manifest = manifest();
    options.dir = dir_ / "game";
    options.mirrors = dir_ / "mirrors.json";
    options.key = signer.public_key_line();
    const auto result = testing::check_manifest(options);
    // The newline in front requires the text to start a line and other output to come before it.
    EXPECT_THAT(result.out, HasSubstr("\n" + c.line));
    const bool verified = c.label == "signed";
    EXPECT_EQ(result.status, verified ? 0 : 1) << result.out;
    EXPECT_THAT(result.out,
                ::testing::EndsWith(std::string("checked 3 entries and the signatures with 1 "
                                                "mirror: ") +
                                    (verified ? "no problems\n" : "1 problem\n")));
  }
}

}  // namespace
}  // namespace drovanta
