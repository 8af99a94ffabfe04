/*
 * Pins which relative names check_publishable_name accepts and the exact text it gives for those
 * it refuses. Device names and closing dots or blanks are judged part by part between slashes, so
 * a bad folder refuses the file below it, while white space at the front is judged on the whole
 * name. The expected texts also fix which rule speaks first where a name breaks several.
 */
#include "manifest_tool/name_rules.h"

#include <gtest/gtest.h>

namespace drovanta {
namespace {

// Many of these are near misses of refused forms: a device name needs a single digit from 1 to 9
// and nothing more before the first dot, so COM10, LPT0.txt and CONSOLE.txt pass.
TEST(PublishableName, AcceptsNamesTheLauncherAndWindowsTakeAsTheyAre) {
  for (std::string name :
       {"Tovrek.exe", "data/textures/a.tre", "ui/ä ö/x y.cfg", "日本/名前.txt", ".hidden",
        "a..b/c..d", "CONSOLE.txt", "COM10", "LPT0.txt", "NULL", "auxiliary/file", "a b/c d.e",
        "x'y(1)&[2]{3}$#%+,;=@^`~!.bin", "COM\u00b2x"}) {
    auto checked = check_publishable_name(name);
    // The streamed error is evaluated only if the check fails, so error() is not called on a good
    // result.
    EXPECT_TRUE(checked.ok()) << name << ": " << checked.error();
  }
}

// One name for each rule, with the reason given.
TEST(PublishableName, RefusesWhatTheLauncherOrWindowsWouldRefuseOrChange) {
  struct Case {
    std::string name;
    std::string reason;
  };
  const std::string windows_character = ", which Windows does not allow in file names";
  // data/C:x gets the drive letter reason although it also holds a colon, while x/1:2 reaches the
  // colon rule. Aux.tar.gz is a device name by what stands before its first dot, and a blank
  // before that dot, as in nul .txt, changes nothing.
  const std::vector<Case> cases = {
      {"data/C:x",
       "the launcher refuses it: Refusing file name \"data/C:x\" from the manifest: it has a "
       "component that begins with a drive letter and would lead outside the installation "
       "directory"},
      {" lead.bin", "it begins or ends with white space, which the launcher strips from names"},
      {"trail.bin\u00a0",
       "it begins or ends with white space, which the launcher strips from names"},
      {"data\\a.bin", "it holds a backslash, which the launcher reads as a folder separator"},
      {"a<b", "it holds the character <" + windows_character},
      {"a>b", "it holds the character >" + windows_character},
      {"x/1:2", "it holds the character :" + windows_character},
      {"say \"hi\"", "it holds the character \"" + windows_character},
      {"a|b", "it holds the character |" + windows_character},
      {"what?", "it holds the character ?" + windows_character},
      {"all*", "it holds the character *" + windows_character},
      {"tab\there", "it holds a control character" + windows_character},
      {std::string("nul\x1f", 4), "it holds a control character" + windows_character},
      {"dir./file", "its part dir. ends in a dot or a blank, which Windows drops from file names"},
      {"dir /file",
       "its part \"dir \" ends in a dot or a blank, which Windows drops from file names"},
      {"sub/con", "its part con is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9)"},
      {"PRN.txt",
       "its part PRN.txt is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9)"},
      {"Aux.tar.gz",
       "its part Aux.tar.gz is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9)"},
      {"nul .txt",
       "its part nul .txt is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9)"},
      {"com1", "its part com1 is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9)"},
      {"LPT9.log/x",
       "its part LPT9.log is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9)"},
      {"COM\u00b9.txt",
       "its part COM\u00b9.txt is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9)"},
  };
  for (const auto& c : cases) {
    auto checked = check_publishable_name(c.name);
    // Ends the test here, because error() below needs a refused result.
    ASSERT_FALSE(checked.ok()) << c.name;
    EXPECT_EQ(checked.error(), c.reason) << c.name;
  }
}

}  // namespace
}  // namespace drovanta
