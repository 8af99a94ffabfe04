/*
 * Checks how file names from a manifest are accepted, split and turned into paths below the
 * installation directory. check_manifest_name refuses names that would lead outside,
 * manifest_name_parts cuts a name at both kinds of slash, and install_path joins the parts with
 * the platform's separator. Slash and backslash count as separators on every platform, so the same
 * names are accepted or refused everywhere.
 */
#include <gtest/gtest.h>

#include "common/utf8_path.h"
#include "published/file_manifest.h"
#include "published/install_path.h"

namespace drovanta {
namespace {

TEST(ManifestName, AcceptsNamesThatStayInsideTheInstallation) {
  // Near misses of the refused forms: only a component that is exactly ".." climbs, so "..." and
  // "c.." pass, and only a single letter before the colon makes a drive, so "1:file" and "ab:c"
  // pass.
  for (std::string name :
       {"Tovrek.exe", "data/textures/a.tre", "data\\textures\\a.tre", "mixed/sub\\file.bin", "./x",
        "a..b/c..", "...", "sub/.hidden", "1:file", "ab:c", "über/файл.dat"}) {
    auto checked = check_manifest_name(name);
    EXPECT_TRUE(checked.ok()) << name << ": " << checked.error();
  }
}

TEST(ManifestName, RefusesNamesThatLeadOutsideAndQuotesThem) {
  // A drive prefix is refused in later components too, as in "data/C:x". The names with a NUL need
  // an explicit length, because a plain literal would end at the NUL.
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
                                          "data/C:x",
                                          "data\\d:\\evil.bin",
                                          std::string("..\0x", 4),
                                          std::string("a\0b", 3)};
  for (const auto& name : names) {
    auto checked = check_manifest_name(name);
    ASSERT_FALSE(checked.ok()) << name;
    std::string shown = name;
    // The message shows a NUL as a backslash and a zero, so the expected text is changed the same
    // way. The replacement contains no NUL, so the loop ends.
    for (auto at = shown.find('\0'); at != std::string::npos; at = shown.find('\0')) {
      shown.replace(at, 1, "\\0");
    }
    EXPECT_NE(checked.error().find("\"" + shown + "\""), std::string::npos) << checked.error();
  }
  EXPECT_EQ(check_manifest_name("a/../b").error(),
            "Refusing file name \"a/../b\" from the manifest: it has a \"..\" component and would "
            "lead outside the installation directory");
}

TEST(ManifestName, PartsSplitAtEitherSeparatorWithoutEmptyOnes) {
  struct Case {
    std::string name;
    std::vector<std::string_view> parts;
  };
  // Splitting only cuts: "." and ".." stay as parts and a NUL stays inside its part, while
  // leading, doubled and trailing separators yield no empty parts.
  const std::vector<Case> cases = {
      {"", {}},
      {"Tovrek.exe", {"Tovrek.exe"}},
      {"data\\sub/a.tre", {"data", "sub", "a.tre"}},
      {"\\\\a//b\\", {"a", "b"}},
      {"./x/../y", {".", "x", "..", "y"}},
      {std::string("a\0/b", 4), {std::string_view("a\0", 2), "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(manifest_name_parts(c.name), c.parts) << c.name;
}

TEST(InstallPath, JoinsTheComponentsOfEitherSeparator) {
  struct Case {
    std::string name;
    std::string path;
  };
  // Expected paths below the installation directory, with / standing for the separator.
  const std::vector<Case> cases = {
      {"Tovrek.exe", "Tovrek.exe"},
      {"data\\textures\\a.tre", "data/textures/a.tre"},
      {"data/sub\\a.tre", "data/sub/a.tre"},
      {"data//a.tre", "data/a.tre"},
      {"data\\", "data"},
      {"file name with spaces.txt", "file name with spaces.txt"},
  };
#ifdef _WIN32
  const std::string base = "C:\\games\\drovanta", separator = "\\";
#else
  const std::string base = "/games/drovanta", separator = "/";
#endif
  auto expected = [&](std::string relative) {
    // The search resumes behind the inserted separator. Where that is "/" itself, starting again
    // at the same place would find it forever.
    for (std::size_t at = relative.find('/'); at != std::string::npos;
         at = relative.find('/', at + separator.size())) {
      relative.replace(at, 1, separator);
    }
    return base + separator + relative;
  };
  for (const auto& test : cases) {
    EXPECT_EQ(utf8_from_path(install_path(base, test.name)), expected(test.path)) << test.name;
  }
  // A base that already ends in a separator must not get a second one.
  EXPECT_EQ(utf8_from_path(install_path(base + separator, "a\\b")), expected("a/b"));
}

}  // namespace
}  // namespace drovanta
