/*
 * Pins how glob patterns are judged against relative names, from a single match up to a filter
 * that counts what it leaves out. glob_matches decides one pattern on one entry, and check_glob
 * refuses patterns that could match no name. LeaveOut keeps a record over many calls, so its
 * totals are read after the loop. dot_entries stands apart and reduces a list of names to their
 * topmost dotted entries.
 */
#include "manifest_tool/name_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace drovanta {
namespace {

using ::testing::ElementsAre;

TEST(GlobMatches, PatternsMatchAsTheHelpSays) {
  struct Case {
    std::string pattern;
    std::string name;
    bool folder;
    bool matches;
  };
  const std::vector<Case> cases = {
      // Without '/': the entry's own name, at any depth.
      {"*.log", "a.log", false, true},
      {"*.log", "logs/deep/a.log", false, true},
      {"*.log", "a.log.txt", false, false},
      {"secret.cfg", ".hidden/secret.cfg", false, true},
      {"data", "data", true, true},
      {"dat", "data", true, false},
      {"data", "x/data-old", true, false},
      {"*", "anything/at/all", false, true},
      {"a*b*c", "axxbyyc", false, true},
      {"a*b*c", "axxbyy", false, false},
      {"*cache*", "my-cache-dir", true, true},
      {"?.bin", "ä.bin", false, true},  // one character, two bytes
      {"?.bin", "ab.bin", false, false},
      {"Readme.txt", "README.TXT", false, false},  // letter case counts
      // With '/': the whole relative name; '*' stays within one part.
      {"x/*.log", "x/a.log", false, true},
      {"x/*.log", "x/y/a.log", false, false},
      {"x/*.log", "z/x/a.log", false, false},
      {"*/a.log", "x/a.log", false, true},
      {"x/**/*.log", "x/a.log", false, true},
      {"x/**/*.log", "x/y/z/a.log", false, true},
      {"x/**", "x/y", true, true},
      {"**/cache", "cache", true, true},
      {"**/cache", "a/b/cache", true, true},
      {"/notes.txt", "notes.txt", false, true},
      {"/notes.txt", "docs/notes.txt", false, false},
      // A trailing '/': folders only.
      {"build/", "build", true, true},
      {"build/", "build", false, false},
      {"out/build/", "out/build", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_matches(c.pattern, c.name, c.folder), c.matches)
        << c.pattern << " against " << c.name << (c.folder ? " (folder)" : "");
  }
}

// An empty part can equal no part of a name. One slash at the front or the end is allowed, since
// it anchors the pattern or limits it to folders.
TEST(GlobMatches, PatternsThatMatchNothingAreRefused) {
  for (std::string pattern : {"", "/", "a//b"}) EXPECT_FALSE(check_glob(pattern).ok()) << pattern;
  for (std::string pattern : {"*.log", "a/**/b", "build/", "/x"}) {
    EXPECT_TRUE(check_glob(pattern).ok()) << pattern;
  }
}

TEST(LeaveOut, VersionControlIsAlwaysLeftOutAndRememberedPatternsCounted) {
  LeaveOut leave_out({"*.tmp", "cache/"});
  struct Case {
    std::string name;
    bool folder;
    bool left_out;
  };
  const std::vector<Case> cases = {
      {".git", true, true},         {"mod/.git", false, true},  // a linked work tree's .git file
      {"sub/.svn", true, true},     {".hg", true, true},       {".gitignore", false, false},
      {"a.tmp", false, true},       {"cache", true, true},     {"cache", false, false},
      {"data/a.bin", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(leave_out(c.name, c.folder), c.left_out) << c.name;
  EXPECT_THAT(leave_out.version_control(), ElementsAre(".git", "mod/.git", "sub/.svn", ".hg"));
  // a.tmp and the folder cache make two. The four version control entries are not counted here,
  // and the file cache passes because cache/ takes folders only.
  EXPECT_EQ(leave_out.matched_by_patterns(), 2u);
}

TEST(DotEntries, EachDottedEntryNearestTheTopOnceWithFoldersMarked) {
  // .hidden/a/.x and .hidden/secret.cfg both shrink to .hidden/, and the dotted .x below it is not
  // listed again.
  EXPECT_THAT(dot_entries({".env", ".hidden/a/.x", ".hidden/secret.cfg", "a/b/.cache/c",
                           "a/b/.cache/d", "a/b/c", "plain.txt", "x/.keep"}),
              ElementsAre(".env", ".hidden/", "a/b/.cache/", "x/.keep"));
  EXPECT_TRUE(dot_entries({"a/b.c", "d.e/f"}).empty());
}

}  // namespace
}  // namespace drovanta
