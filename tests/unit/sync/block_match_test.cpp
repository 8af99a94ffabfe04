/*
 * Checks the search for blocks of a new file inside an old copy of it. Each case indexes the new
 * file, streams the old one through a reader, and rebuilds the new file from the offsets found.
 * The rebuilt text must equal the new file, and enough bytes must have come from the old copy. The
 * search is then repeated on two halves and merged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "sync/blocks/block_match.h"

namespace drovanta {
namespace {

constexpr std::uint32_t kBlock = 16 * 1024;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run, and different seeds stand for unrelated files.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

BlockIndex index_of(const std::string& file) {
  BlockIndexWriter writer(kBlock);
  writer.add(file);
  return writer.finish(Md5Digest{});
}

// Feeds the old file from `first` on in pieces of an awkward size, as a file read would.
OldFileReader reader_of(const std::string& old, std::size_t first = 0) {
  // The string is captured by reference and must outlive the reader, while the position is the
  // reader's own. A block of 16384 bytes is two reads of 7001 and 2382 more, so block edges fall
  // inside reads. At the end it returns 0.
  return [&old, at = first](char* buffer, std::size_t size) mutable -> Expected<std::size_t> {
    const std::size_t n = std::min({size, old.size() - at, std::size_t{7001}});
    std::memcpy(buffer, old.data() + at, n);
    at += n;
    return n;
  };
}

// The new file built from the old file's blocks where found and the new bytes elsewhere.
std::string rebuilt(const std::string& file, const std::string& old, const BlockSources& sources) {
  std::string result;
  for (std::size_t block = 0; block < sources.old_offsets.size(); ++block) {
    const std::size_t begin = block * kBlock;
    // The last block may be short: 1234 bytes for the base file, whose other 20 blocks are full.
    const std::size_t length = std::min<std::size_t>(kBlock, file.size() - begin);
    result += sources.old_offsets[block] ? old.substr(*sources.old_offsets[block], length)
                                         : file.substr(begin, length);
  }
  return result;
}

TEST(BlockMatch, OldBlocksAreFoundWhereverTheyMovedAndAlwaysHoldTheRightBytes) {
  const std::string base = random_bytes(20 * kBlock + 1234, 1);
  const std::string other = random_bytes(3 * kBlock, 2);
  // The reused figures are lower bounds. Inserting 8 bytes at offset 100 of block 5 spoils that
  // block, and every later one then begins 8 bytes earlier in the old copy, at no multiple of the
  // block size.
  struct Case {
    const char* what;
    std::string file;      // the new file
    std::string old;       // the copy on disk
    std::uint64_t reused;  // at least this many bytes are found in the old copy
  } cases[] = {
      {"unchanged", base, base, base.size()},
      {"bytes inserted",
       base.substr(0, 5 * kBlock + 100) + "inserted" + base.substr(5 * kBlock + 100), base,
       base.size() - 2 * kBlock},
      {"bytes removed", base.substr(0, 7 * kBlock) + base.substr(7 * kBlock + 333), base,
       base.size() - 2 * kBlock - 333},
      {"first block changed", other.substr(0, kBlock) + base.substr(kBlock), base,
       base.size() - kBlock},
      {"last block changed", base.substr(0, 20 * kBlock) + other.substr(0, 1234), base,
       20 * kBlock},
      {"old copy shorter", base, base.substr(0, 9 * kBlock + 50), 9 * kBlock},
      {"old copy longer", base.substr(0, 12 * kBlock), base, 12 * kBlock},
      {"old copy with bytes after the short last block", base, base + other, base.size()},
      {"old copy empty", base, "", 0},
      {"nothing in common", base, other, 0},
      {"smaller than a block", base.substr(0, 1000), base.substr(0, 1000), 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BlockIndex index = index_of(c.file);
    auto sources = find_reusable_blocks(index, reader_of(c.old));
    ASSERT_TRUE(sources) << sources.error();
    // This alone would pass if nothing were found, and the count below alone would pass with wrong
    // offsets, so both are needed.
    EXPECT_EQ(rebuilt(c.file, c.old, *sources), c.file);
    EXPECT_GE(sources->reusable_bytes(c.file.size()), c.reused);

    // The two halves of the old copy scanned apart find as much, at the same offsets' bytes.
    const std::size_t middle = c.old.size() / 2;
    // The base file is cut at byte 164457, inside block 10. The unchanged case demands every byte,
    // so a block lying across the cut must still be found.
    auto first = find_reusable_blocks(index, reader_of(c.old), OldFilePart{0, middle});
    // This reader starts at the middle and the part names the same offset, so that offsets found
    // count from the start of the file.
    auto second = find_reusable_blocks(index, reader_of(c.old, middle), OldFilePart{middle, {}});
    ASSERT_TRUE(first && second);
    add_found_blocks(*first, *second);
    EXPECT_EQ(rebuilt(c.file, c.old, *first), c.file);
    EXPECT_GE(first->reusable_bytes(c.file.size()), c.reused);
  }
}

TEST(BlockMatch, AReadErrorIsTheAnswer) {
  const BlockIndex index = index_of(random_bytes(3 * kBlock, 3));
  auto sources = find_reusable_blocks(index, [](char*, std::size_t) -> Expected<std::size_t> {
    return fail("Input/output error");
  });
  ASSERT_FALSE(sources);
  EXPECT_EQ(sources.error(), "Input/output error");
}

}  // namespace
}  // namespace drovanta
