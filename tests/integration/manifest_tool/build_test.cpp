/*
 * Tests what the build command of the manifest tool writes, refuses and reports. The tests lay out
 * a game folder in a scratch directory, run build_manifest on it and compare the exit status,
 * standard output, standard error or the files left behind. Status 0 means a manifest was written,
 * 1 that the folder's content or the output stood in the way, 2 a usage error. Cases that need
 * links, pipes or names Windows cannot hold are left out on Windows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fmt/format.h>

#include "common/json.h"
#include "integration/manifest_tool/tool_fixture.h"

namespace drovanta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ScratchDir;

// Nested folders, blanks, characters beyond ASCII, URL delimiters, an empty file, and names that
// sort differently by bytes than by letters.
void make_small_tree(const ScratchDir& dir) {
  // The sizes are 3, 0, 5, 3, 1 and 10 bytes, the 22 B that the tool reports. The escaped content
  // is one character of three bytes.
  dir.write("game/data/a.bin", "abc");
  dir.write("game/empty.txt", "");
  dir.write("game/ui/ä ö/x y.cfg", "hello");
  dir.write("game/日本/名前.txt", "\xE6\x97\xA5");
  dir.write("game/Zeta.bin", "z");
  dir.write("game/a+b&c=d#e.txt", "1234567890");
}

// The manifest of the small tree, byte for byte.
const char* const kSmallTreeManifest = R"([
  {
    "name": "Zeta.bin",
    "url": "https://files.example.org/game/Zeta.bin",
    "md5": "fbade9e36a3f36d3d676c1b808451dd7",
    "size": 1
  },
  {
    "name": "a+b&c=d#e.txt",
    "url": "https://files.example.org/game/a%2Bb%26c%3Dd%23e.txt",
    "md5": "e807f1fcf82d132f9bb018ca6738a19f",
    "size": 10
  },
  {
    "name": "data/a.bin",
    "url": "https://files.example.org/game/data/a.bin",
    "md5": "900150983cd24fb0d6963f7d28e17f72",
    "size": 3
  },
  {
    "name": "empty.txt",
    "url": "https://files.example.org/game/empty.txt",
    "md5": "d41d8cd98f00b204e9800998ecf8427e",
    "size": 0
  },
  {
    "name": "ui/ä ö/x y.cfg",
    "url": "https://files.example.org/game/ui/%C3%A4%20%C3%B6/x%20y.cfg",
    "md5": "5d41402abc4b2a76b9719d911017c592",
    "size": 5
  },
  {
    "name": "日本/名前.txt",
    "url": "https://files.example.org/game/%E6%97%A5%E6%9C%AC/%E5%90%8D%E5%89%8D.txt",
    "md5": "3edddd85ac2c5e612fb71dbb89e7d1c5",
    "size": 3
  }
]
)";

TEST(ManifestBuild, WritesTheExactManifestToTheOutputFileAndToStandardOutput) {
  ScratchDir dir;
  make_small_tree(dir);
  const auto output = dir / "m.json";

  const auto to_file =
      testing::build_manifest(dir / "game", "https://files.example.org/game/", output);
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(testing::read_file(output), kSmallTreeManifest);
  // With an output file, standard output stays empty; the messages go to standard error in both
  // modes, so a manifest can be piped.
  EXPECT_EQ(to_file.out, "");
  EXPECT_THAT(to_file.err, HasSubstr("hashed 6 files, 22 B in "));
  EXPECT_THAT(to_file.err, HasSubstr("\nwrote 6 entries (22 B) to "));

  // Without a trailing slash the base gives the same URLs.
  const auto to_stdout = testing::build_manifest(dir / "game", "https://files.example.org/game");
  EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, kSmallTreeManifest);
  EXPECT_THAT(to_stdout.err, HasSubstr("wrote 6 entries (22 B) to standard output\n"));
  // Only the requested file was added; no temporary one is left beside it.
  EXPECT_THAT(testing::entry_names(dir.path()), ElementsAre("game", "m.json"));
}

TEST(ManifestBuild, AnEmptyFolderGivesAnEmptyManifest) {
  ScratchDir dir;
  // The folder exists but holds nothing, which is not an error: the result is an empty array and
  // status 0.
  std::filesystem::create_directory(dir / "game");
  const auto result = testing::build_manifest(dir / "game", "http://127.0.0.1:8080");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "[]\n");
}

// Writes each file with the content "x": only the names matter.
void write_files(const ScratchDir& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) dir.write(name, "x");
}

#ifndef _WIN32
// A folder, a link to it and a link to a file in it, all inside the game's folder.
void make_links_inside(const ScratchDir& dir) {
  dir.write("game/real/a.bin", "abc");
  std::filesystem::create_directory_symlink("real", dir / "game" / "alias");
  std::filesystem::create_symlink("real/a.bin", dir / "game" / "a-link.bin");
}
#endif

// Every refused name is reported in one run, and no manifest is written: not to standard output,
// not to a new file, and an old file keeps its content.
TEST(ManifestBuild, RefusedNamesAreAllReportedAndNoManifestIsWritten) {
  struct Case {
    const char* label;
    void (*arrange)(const ScratchDir&);
    std::string message;
  };
  // Not const, because cases for systems other than Windows are added below.
  std::vector<Case> cases = {
      {"a name the launcher would strip",
       [](const ScratchDir& dir) {
         make_small_tree(dir);
         dir.write("game/ui/what.cfg\u00a0", "x");  // the launcher would strip the no-break space
       },
       "refused: \"ui/what.cfg\u00a0\": it begins or ends with white space, which the launcher "
       "strips from names\n"
       "1 name refused; no manifest written\n"},
  };
#ifndef _WIN32
  // Names a player's Windows cannot hold: made here on Linux, as a server's files are.
  cases.push_back(
      {"names a player's Windows cannot hold",
       [](const ScratchDir& dir) {
         // Eight files give five refusals, since a clash of two names counts once: Readme.txt with
         // README.TXT, and the file textures with the folder Textures. Only good.bin has nothing
         // against it. The scratch folder must be on a case-sensitive file system, or the clashing
         // names could not exist side by side.
         write_files(
             dir, {"game/good.bin", "game/ CON.txt", "game/sub/aux.dat", "game/sub/trail./x",
                   "game/Readme.txt", "game/README.TXT", "game/textures", "game/Textures/a.dds"});
       },
       "refused: \" CON.txt\": it begins or ends with white space, which the launcher strips "
       "from names\n"
       "refused: README.TXT and Readme.txt: names that differ only in letter case, one file on a "
       "player's Windows\n"
       "refused: sub/aux.dat: its part aux.dat is a device name on Windows (CON, PRN, AUX, NUL, "
       "COM1-9, LPT1-9)\n"
       "refused: sub/trail./x: its part trail. ends in a dot or a blank, which Windows drops from "
       "file names\n"
       "refused: textures and Textures/a.dds: a file and a folder whose names differ only in "
       "letter case, one name on a player's Windows\n"
       "5 names refused; no manifest written\n"});
  // Links that leave the folder, loops and special files are refused by name.
  cases.push_back(
      {"links leading out, a loop and a pipe",
       [](const ScratchDir& dir) {
         dir.write("outside/secret.txt", "secret");
         // The links made here are allowed: alias is only skipped with a message, and a-link.bin
         // gives none. That is why six lines are expected but 5 names refused.
         make_links_inside(dir);
         // Leads from game/real two folders up and back into game, so following it would never
         // end.
         std::filesystem::create_directory_symlink("../../game", dir / "game" / "real" / "up");
         std::filesystem::create_symlink("../outside/secret.txt", dir / "game" / "leak.txt");
         std::filesystem::create_directory_symlink(dir / "outside", dir / "game" / "elsewhere");
         std::filesystem::create_symlink("nowhere", dir / "game" / "dangling");
         // Opening a pipe for reading would block until a writer came, so it must be refused by
         // its type. ASSERT returns from this lambda only; the loop below checks for that.
         ASSERT_EQ(::mkfifo((dir / "game" / "pipe").c_str(), 0600), 0);
       },
       "not followed: alias: a link to the folder real, which is listed already\n"
       "refused: dangling: a link that leads nowhere: No such file or directory\n"
       "refused: elsewhere: a link to something outside the folder\n"
       "refused: leak.txt: a link to something outside the folder\n"
       "refused: pipe: not a regular file or a folder but a named pipe\n"
       "refused: real/up: a link to a folder that holds the link\n"
       "5 names refused; no manifest written\n"});
  cases.push_back({"names that are not UTF-8, shown by their bytes",
                   [](const ScratchDir& dir) {
                     dir.write("game/ok.bin", "x");
                     // E9 begins a longer UTF-8 sequence that the dot does not continue, so this
                     // name is no valid text.
                     testing::write_file(dir.path() / "game" / std::string("caf\xe9.txt"),
                                         "latin-1");
                     // This name is valid UTF-8, but a terminal would take it as a command to
                     // clear the screen; the message must show the escape byte as \x1B.
                     testing::write_file(dir.path() / "game" / std::string("esc\x1b[2J"), "x");
                   },
                   "refused: \"caf\\xE9.txt\": its name is not valid Unicode text\n"
                   "refused: \"esc\\x1B[2J\": it holds a control character, which Windows does "
                   "not allow in file names\n"
                   "2 names refused; no manifest written\n"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    // Stops the test when arrange failed fatally, since its ASSERT ended only the lambda.
    ASSERT_NO_FATAL_FAILURE(c.arrange(dir));
    // Written outside game, so the old manifest is not itself scanned as a game file.
    const auto old_output = dir.write("out/m.json", "the old manifest");
    const auto new_output = dir / "out" / "new.json";

    const auto to_stdout = testing::build_manifest(dir / "game", "http://h");
    EXPECT_EQ(to_stdout.status, 1);
    EXPECT_EQ(to_stdout.err, c.message);
    EXPECT_EQ(to_stdout.out, "");
    for (const auto& output : {new_output, old_output}) {
      const auto to_file = testing::build_manifest(dir / "game", "http://h", output);
      EXPECT_EQ(to_file.status, 1);
      EXPECT_EQ(to_file.err, c.message);
      EXPECT_EQ(to_file.out, "");
    }
    EXPECT_EQ(testing::read_file(old_output), "the old manifest");
    // Neither the new file nor a temporary one is left.
    EXPECT_THAT(testing::entry_names(dir / "out"), ElementsAre("m.json"));
  }
}

TEST(ManifestBuild, TheOutputAndItsSignatureInsideTheFolderAreNotListed) {
  ScratchDir dir;
  dir.write("game/a.bin", "abc");
  // Three names in the output's folder belong to the tool: the manifest, its signature and a
  // temporary file. Only a.bin is left to list.
  dir.write("game/tre/required-files.json", "the old manifest");
  dir.write("game/tre/required-files.json.minisig", "a signature");
  dir.write("game/tre/required-files.json.0badf00d.tmp", "left by a run that was killed");
  const auto output = dir / "game" / "tre" / "required-files.json";

  // The second run starts with the manifest the first one wrote and must give the same bytes,
  // which shows that the output does not list itself.
  for (int run = 0; run < 2; ++run) {
    const auto result = testing::build_manifest(dir / "game", "http://h", output);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing::read_file(output),
              "[\n  {\n    \"name\": \"a.bin\",\n    \"url\": \"http://h/a.bin\",\n    \"md5\": "
              "\"900150983cd24fb0d6963f7d28e17f72\",\n    \"size\": 3\n  }\n]\n");
  }
  // A file merely named like the output elsewhere in the tree is listed.
  dir.write("game/required-files.json", "data");
  const auto result = testing::build_manifest(dir / "game", "http://h", output);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(testing::read_file(output), HasSubstr("\"name\": \"required-files.json\""));
}

TEST(ManifestBuild, BadInputIsAUsageErrorAndCreatesNothing) {
  ScratchDir dir;
  dir.write("game/a.bin", "abc");
  const auto output = dir / "m.json";
  struct Case {
    std::filesystem::path dir;
    std::string base_url;
    std::filesystem::path output;
    std::string message;
  };
  // One bad input each: the URL's scheme, a file as the folder, a folder that does not exist, and
  // an output that is a folder.
  const std::vector<Case> cases = {
      {dir / "game", "ftp://h", output,
       "drovanta-manifest build: the base URL must begin with http:// or https://\n"},
      {dir / "game" / "a.bin", "http://h", output,
       "drovanta-manifest build: " + utf8_from_path(dir / "game" / "a.bin") + " is not a folder\n"},
      {dir / "nothing", "http://h", output,
       "drovanta-manifest build: " + utf8_from_path(dir / "nothing") + " does not exist\n"},
      {dir / "game", "http://h", dir / "game",
       "drovanta-manifest build: " + utf8_from_path(dir / "game") + " is a folder\n"},
  };
  for (const auto& c : cases) {
    const auto result = testing::build_manifest(c.dir, c.base_url, c.output);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, c.message);
    EXPECT_THAT(testing::entry_names(dir.path()), ElementsAre("game"));
  }
}

TEST(ManifestBuild, AnOutputFolderThatCannotBeWrittenFailsBeforeHashing) {
  ScratchDir dir;
  dir.write("game/a.bin", "abc");
  const auto output = dir / "missing" / "m.json";
  const auto result = testing::build_manifest(dir / "game", "http://h", output);
  EXPECT_EQ(result.status, 1);
  // The whole of standard error is compared, so a line about hashed files before the message would
  // fail the test.
  EXPECT_EQ(result.err, "cannot write " + utf8_from_path(output) + ": its folder " +
                            utf8_from_path(dir / "missing") + " does not exist\n");
}

// The names of the entries in a manifest document, in its order.
std::vector<std::string> listed_names(const std::string& document) {
  std::vector<std::string> names;
  for (const auto& entry : Json::parse(document)) names.push_back(entry["name"]);
  return names;
}

TEST(ManifestBuild, VersionControlIsLeftOutExcludedNamesTooAndDotFilesAreNamed) {
  ScratchDir dir;
  write_files(dir, {"game/.git/config", "game/mods/.svn/entries", "game/.hidden/secret.cfg",
                    "game/.hidden/more.cfg", "game/.env", "game/data/cache/x.bin",
                    "game/data/cache.bin", "game/logs/deep/run.log"});
  dir.write("game/data/a.bin", "abc");
  BuildOptions options;
  options.dir = dir / "game";
  options.base_url = "http://h";
  // The first pattern reaches run.log two folders down; the second takes the folder data/cache but
  // not the file data/cache.bin.
  options.exclude = {"*.log", "data/cache/"};

  const auto result = testing::build_manifest(options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(listed_names(result.out),
              ElementsAre(".env", ".hidden/more.cfg", ".hidden/secret.cfg", "data/a.bin",
                          "data/cache.bin"));
  // The folder .hidden is named once though two files in it are listed. The 2 entries left out are
  // run.log and data/cache; the version-control folders are reported apart.
  EXPECT_THAT(result.err, HasSubstr("left out version-control folders: .git, mods/.svn\n"
                                    "left out 2 entries matching --exclude\n"
                                    "warning: listed, though their names begin with a dot: .env, "
                                    ".hidden/ (leave them out with --exclude)\n"));

  // Replaces the earlier patterns, so x.bin and run.log are listed this time. The new pattern
  // takes .env and the folder .hidden, and with no dot names listed the warning goes away.
  options.exclude = {".*"};
  const auto without_dots = testing::build_manifest(options);
  EXPECT_EQ(without_dots.status, 0) << without_dots.err;
  EXPECT_THAT(listed_names(without_dots.out),
              ElementsAre("data/a.bin", "data/cache.bin", "data/cache/x.bin", "logs/deep/run.log"));
  EXPECT_THAT(without_dots.err, ::testing::Not(HasSubstr("warning")));
}

TEST(ManifestBuild, AManifestLargerThanTheLauncherReadsIsNotWritten) {
  ScratchDir dir;
  dir.write("game/a.bin", "abc");
  // An old manifest is in place to show that the size is tested before the output is replaced.
  const auto output = dir.write("out/m.json", "the old manifest");
  BuildOptions options;
  options.dir = dir / "game";
  options.base_url = "http://h";
  options.output = output;
  options.max_manifest_bytes = 100;  // the one entry takes 123 bytes

  const auto result = testing::build_manifest(options);
  EXPECT_EQ(result.status, 1);
  // The leading line break shows that other messages come first; only the end is compared.
  EXPECT_THAT(result.err, ::testing::EndsWith("\nthe manifest would be 123 B (1 entry), more than "
                                              "the 100 B the launcher reads; no manifest "
                                              "written\n"));
  EXPECT_EQ(testing::read_file(output), "the old manifest");
  EXPECT_THAT(testing::entry_names(dir / "out"), ElementsAre("m.json"));
}

#ifndef _WIN32
// Links inside the folder are followed under their own names, a folder only once.
TEST(ManifestBuild, LinksInsideAreFollowedUnderTheirOwnNamesAFolderOnce) {
  ScratchDir dir;
  make_links_inside(dir);

  const auto followed = testing::build_manifest(dir / "game", "http://h");
  EXPECT_EQ(followed.status, 0) << followed.err;
  // A link to a file is listed as a file of its own, so the same bytes appear as a-link.bin and as
  // real/a.bin.
  EXPECT_THAT(followed.out, HasSubstr("\"name\": \"a-link.bin\""));
  // A linked folder is skipped when the folder itself is listed, or its files would appear twice.
  EXPECT_THAT(followed.out, ::testing::Not(HasSubstr("\"name\": \"alias/a.bin\"")));
  EXPECT_THAT(followed.out, HasSubstr("\"name\": \"real/a.bin\""));
  EXPECT_THAT(
      followed.err,
      HasSubstr("not followed: alias: a link to the folder real, which is listed already\n"));
}

// Two links at each level to the next folder would list the last folder 2^depth times.
TEST(ManifestBuild, AChainOfLinksThatDoublesListsEachFolderOnceAndSaysSo) {
  ScratchDir dir;
  // Depth 8 gives 256 ways to the last folder, but nine files are expected, one for each level
  // from 0 to 8. The manifest is sorted as text, so a depth of 10 or more would put level10 before
  // level2 and break the comparison below.
  constexpr int kDepth = 8;
  for (int level = 0; level <= kDepth; ++level) {
    const std::string folder = "game/level" + std::to_string(level);
    dir.write(folder + "/f.bin", std::to_string(level));
    if (level == kDepth) continue;
    const std::string next = "../level" + std::to_string(level + 1);
    std::filesystem::create_directory_symlink(next, dir / (folder + "/a"));
    std::filesystem::create_directory_symlink(next, dir / (folder + "/b"));
  }
  const auto result = testing::build_manifest(dir / "game", "http://h");
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> expected;
  for (int level = 0; level <= kDepth; ++level) {
    expected.push_back("level" + std::to_string(level) + "/f.bin");
  }
  EXPECT_EQ(listed_names(result.out), expected);
  for (int level = 0; level < kDepth; ++level) {
    // Both links are skipped at each level that has them, 16 messages in all, because the target
    // folder is listed under its own name.
    for (std::string link : {"a", "b"}) {
      EXPECT_THAT(result.err, HasSubstr(fmt::format(
                                  "not followed: level{}/{}: a link to the folder level{}, which "
                                  "is listed already\n",
                                  level, link, level + 1)));
    }
  }
}

// A link to a folder that is left out lists that folder under the link's name, once.
TEST(ManifestBuild, OfTwoLinksToAFolderLeftOutTheFirstByNameIsFollowed) {
  ScratchDir dir;
  dir.write("game/store/f.bin", "x");
  // b is made before a, so a result that followed the order of creation would fail the test.
  std::filesystem::create_directory_symlink("store", dir / "game" / "b");
  std::filesystem::create_directory_symlink("store", dir / "game" / "a");
  BuildOptions options;
  options.dir = dir / "game";
  options.base_url = "http://h";
  // With store left out under its own name, neither link is a second listing until the other is
  // followed: a comes first by name and gives a/f.bin, and b is then reported as leading to the
  // folder a.
  options.exclude = {"/store"};
  const auto result = testing::build_manifest(options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(listed_names(result.out), ElementsAre("a/f.bin"));
  EXPECT_THAT(result.err,
              HasSubstr("not followed: b: a link to the folder a, which is listed already\n"));
}
#endif

}  // namespace
}  // namespace drovanta
