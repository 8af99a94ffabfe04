/*
 * Checks that DirectoryClaim lets one holder at a time have a directory, however its path is
 * spelled, and frees it when the claim's lifetime ends.
 */
#include "sync/run_registry.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace drovanta {
namespace {

TEST(DirectoryClaim, ASecondClaimOnTheSameDirectoryIsRefusedUntilTheFirstEnds) {
  testing::ScratchDir dir;
  std::filesystem::create_directory(dir / "game");
  std::filesystem::create_directory_symlink(dir / "game", dir / "link");
  const std::string game = (dir / "game").string();
  {
    auto first = DirectoryClaim::claim(game);
    ASSERT_TRUE(first);
    for (const std::string& same :
         {game, game + "/", (dir / "game/./sub/..").string(), (dir / "link").string()}) {
      EXPECT_FALSE(DirectoryClaim::claim(same)) << same;
    }
    EXPECT_TRUE(DirectoryClaim::claim((dir / "other").string()));
    // Moving hands the claim on without releasing it; the directory is free again once this scope
    // closes.
    auto moved = std::move(*first);
    EXPECT_FALSE(DirectoryClaim::claim(game));
  }
  EXPECT_TRUE(DirectoryClaim::claim(game));
}

}  // namespace
}  // namespace drovanta
