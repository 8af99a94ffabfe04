/*
 * Runs the default folder and the folder picker against fake services, so no real dialog opens. A
 * test queues the user's answer in folder_answers, makes the call, then reads back the titles and
 * message boxes the fake recorded. select_install_directory has three outcomes: an error for a
 * refused folder, a success holding no path for a cancel, and a success holding the path
 * otherwise.
 */
#include "settings/install_location.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_services.h"

namespace drovanta {
namespace {

using testing::FakeServices;

TEST(DefaultInstallDirectory, IsThePlatformDefault) {
  FakeServices fakes;
  fakes.paths.default_dir = "/home/p\xC3\xA4/Games/Drovanta";
  EXPECT_EQ(default_install_directory(fakes.services), "/home/p\xC3\xA4/Games/Drovanta");
}

struct PickCase {
  std::string picked;
  bool refused;
};

TEST(SelectInstallDirectory, RefusesProgramFilesWithABoxThenTheMessage) {
  // The refusal looks for the words "program files" anywhere in the path, in any letter case and
  // with either slash, so "my program files" is refused while two spaces between the words pass.
  // One literal is split before "ber" because a hex escape takes in every hex digit after it, and
  // b and e are such digits.
  std::vector<PickCase> cases = {
      {"C:\\Program Files\\Games", true},
      {"C:\\Program Files (x86)\\X", true},
      {"c:\\program files\\x", true},
      {"D:\\PROGRAM FILES (X86)\\Data", true},
      {"D:\\Backup\\my program files\\game", true},
      {"/home/p/.wine/drive_c/Program Files/Tovrek", true},
      {"/\xC3\x9C"
       "ber/PrOgRaM fIlEs",
       true},
      {"C:\\ProgramFiles", false},
      {"C:\\Programme", false},
      {"C:\\Program  Files", false},
      {"E:\\Games\\Drovanta", false},
      {"D:\\Games", false},
      {"/home/p/Games/Dr\xC3\xB6vanta", false},
      // Full lower-casing maps U+0130 to "i" plus a combining dot, so this is not "files".
      {"/PROGRAM F\xC4\xB0LES", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picked);
    // New fakes for each path keep the titles and boxes of one pass out of the next one's counts.
    FakeServices fakes;
    fakes.dialogs.folder_answers.push_back(c.picked);

    auto chosen = select_install_directory(fakes.services);

    EXPECT_EQ(fakes.dialogs.folder_titles,
              std::vector<std::string>{"Select Game Installation Directory"});
    if (c.refused) {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error(),
                "Cannot install to Program Files or Program Files (x86). Please choose a different "
                "location.");
      ASSERT_EQ(fakes.dialogs.boxes.size(), 1u);
      const auto& box = fakes.dialogs.boxes[0];
      EXPECT_EQ(box.title, "Invalid Installation Directory");
      EXPECT_EQ(box.text, "Cannot install to Program Files");
      EXPECT_EQ(box.kind, MessageKind::Error);
      EXPECT_EQ(box.buttons, MessageButtons::Ok);
    } else {
      ASSERT_TRUE(chosen) << chosen.error();
      EXPECT_EQ(*chosen, std::optional<std::string>(c.picked)) << "letter case is kept";
      EXPECT_TRUE(fakes.dialogs.boxes.empty());
    }
  }
}

TEST(SelectInstallDirectory, CancelGivesNothingAndNoBox) {
  FakeServices fakes;
  fakes.dialogs.folder_answers.push_back(std::nullopt);

  auto chosen = select_install_directory(fakes.services);

  // The outer value says the call did not fail, the inner one that no folder was chosen.
  ASSERT_TRUE(chosen);
  EXPECT_FALSE(*chosen);
  EXPECT_TRUE(fakes.dialogs.boxes.empty());
}

TEST(SelectInstallDirectory, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  FakeServices fakes;
  fakes.dialogs.folder_answers.push_back(std::string("/home/\xFF\xFEx/Games"));

  auto chosen = select_install_directory(fakes.services);

  ASSERT_TRUE(chosen);
  // The bytes FF and FE are replaced one by one, so two bad bytes become two U+FFFD characters of
  // three bytes each.
  EXPECT_EQ(**chosen, "/home/\xEF\xBF\xBD\xEF\xBF\xBDx/Games");
}

}  // namespace
}  // namespace drovanta
