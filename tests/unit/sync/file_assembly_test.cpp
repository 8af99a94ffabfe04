#include "sync/blocks/file_assembly.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace drovanta {
namespace {

TEST(AssemblyPlan, NeighboursThatStayNeighboursAreOneStretch) {
  const std::uint32_t block = 10;
  // Blocks 0-1 lie together in the old file, 2 moved, 3-4 are missing, 5 is a short tail.
  BlockSources sources{block, {0, 10, 100, std::nullopt, std::nullopt, 200}};
  const std::vector<AssemblySegment> expected = {
      {0, 20, 0}, {20, 10, 100}, {30, 20, std::nullopt}, {50, 5, 200}};
  EXPECT_EQ(assembly_plan(sources, 55), expected);
  EXPECT_TRUE(assembly_plan(BlockSources{block, {}}, 0).empty());
}

}  // namespace
}  // namespace drovanta
