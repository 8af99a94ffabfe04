/*
 * Pins how find_case_collisions pairs names that are equal once letter case is ignored, with the
 * earlier input name first in a pair and a true flag where a file clashes with a folder.
 */
#include "manifest_tool/case_collisions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace drovanta {
namespace {

using ::testing::ElementsAre;

TEST(CaseCollisions, NamesEqualOnceLowerCasedCollideEachPairOnce) {
  EXPECT_THAT(find_case_collisions({"Data/Readme.txt", "data/README.TXT", "data/readme.txt",
                                    "ÄRGER.txt", "ärger.txt", "other.txt"}),
              ElementsAre(CaseCollision{"Data/Readme.txt", "data/README.TXT", false},
                          CaseCollision{"Data/Readme.txt", "data/readme.txt", false},
                          CaseCollision{"ÄRGER.txt", "ärger.txt", false}));
}

// Folders appear in the input merely as leading parts of names, so the file textures is paired
// with both files below Textures.
TEST(CaseCollisions, AFileCollidesWithAFolderOfTheSameNameInOtherCase) {
  EXPECT_THAT(
      find_case_collisions({"textures", "Textures/a.dds", "Textures/b.dds", "x/y/Z", "X/Y/z/w"}),
      ElementsAre(CaseCollision{"textures", "Textures/a.dds", true},
                  CaseCollision{"textures", "Textures/b.dds", true},
                  CaseCollision{"x/y/Z", "X/Y/z/w", true}));
}

TEST(CaseCollisions, FoldersThatDifferInCaseMergeWithoutCollision) {
  EXPECT_TRUE(find_case_collisions({"Data/a.bin", "data/b.bin", "DATA/c/d.bin"}).empty());
}

}  // namespace
}  // namespace drovanta
