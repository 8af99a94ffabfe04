/*
 * Covers the two steps that turn a manifest name into a path on disk. check_manifest_name decides
 * whether a name may be used at all, and install_path then joins its components to the
 * installation directory. Both must treat slash and backslash as separators on each platform.
 */
#include <gtest/gtest.h>

#include "sync/file_manifest.h"
#include "sync/install_path.h"

namespace drovanta {
namespace {

TEST(ManifestName, AcceptsNamesThatStayInsideTheInstallation) {
  // Only a component that is exactly ".." climbs, so "a..b" and "..." pass. A colon is refused
  // only after a single leading letter, so "1:file" and "ab:c" pass too.
  for (std::string name :
       {"Tovrek.exe", "data/textures/a.tre", "data\\textures\\a.tre", "mixed/sub\\file.bin", "./x",
        "a..b/c..", "...", "sub/.hidden", "1:file", "ab:c", "über/файл.dat"}) {
    auto checked = check_manifest_name(name);
    EXPECT_TRUE(checked.ok()) << name << ": " << checked.error();
  }
}

TEST(ManifestName, RefusesNamesThatLeadOutsideAndQuotesThem) {
  // "a/../b" is refused although it would end up inside: a ".." component is enough. "C:x" has no
  // separator but still names a drive. The names with a NUL need an explicit length, or the
  // literal would end at it.
  const std::vector<std::string> names = {"..",
                                          "../x",
                                          "..\\x",
                                          "a/../b",
                                          "a\\..\\b",
                                          "a/..",
                                          "\\x",
                                          "/x",
                                          "/",
                                          "\\\\srv\\share",
                                          "C:x",
                                          "c:\\x",
                                          "z:",
                                          "D:/games",
                                          std::string("..\0x", 4),
                                          std::string("a\0b", 3)};
  for (const auto& name : names) {
    auto checked = check_manifest_name(name);
    ASSERT_FALSE(checked.ok()) << name;
    std::string shown = name;
    // The message shows a NUL as the two characters \0. The replacement holds no NUL itself, so
    // the loop ends.
    for (auto at = shown.find('\0'); at != std::string::npos; at = shown.find('\0')) {
      shown.replace(at, 1, "\\0");
    }
    EXPECT_NE(checked.error().find("\"" + shown + "\""), std::string::npos) << checked.error();
  }
  EXPECT_EQ(check_manifest_name("a/../b").error(),
            "Refusing file name \"a/../b\" from the manifest: it has a \"..\" component and would "
            "lead outside the installation directory");
}

TEST(InstallPath, JoinsTheComponentsOfEitherSeparator) {
  struct Case {
    std::string name;
    std::string path;
  };
  // Empty components vanish, so a doubled or trailing separator leaves no trace in the path.
  const std::vector<Case> cases = {
      {"Tovrek.exe", "/games/drovanta/Tovrek.exe"},
      {"data\\textures\\a.tre", "/games/drovanta/data/textures/a.tre"},
      {"data/sub\\a.tre", "/games/drovanta/data/sub/a.tre"},
      {"data//a.tre", "/games/drovanta/data/a.tre"},
      {"data\\", "/games/drovanta/data"},
      {"file name with spaces.txt", "/games/drovanta/file name with spaces.txt"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(install_path("/games/drovanta", test.name).string(), test.path) << test.name;
  }
  EXPECT_EQ(install_path("/games/drovanta/", "a\\b").string(), "/games/drovanta/a/b");
}

}  // namespace
}  // namespace drovanta
