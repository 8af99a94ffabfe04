#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/expected.h"
#include "sync/block_index.h"

namespace drovanta {

// Where the blocks of a new file lie in an old copy of it.
struct BlockSources {
  std::uint32_t block_size = 0;
  // Per block of the index: the offset in the old file where the same bytes lie, or none.
  std::vector<std::optional<std::uint64_t>> old_offsets;

  // The bytes of the new file that the old one holds.
  std::uint64_t reusable_bytes(std::uint64_t file_size) const;
};

// Reads up to `size` bytes of the old file in order; 0 at its end.
using OldFileReader = std::function<Expected<std::size_t>(char* buffer, std::size_t size)>;

// Scans the old file once, testing the window at every offset against the index's weak
// checksums (so inserted or removed bytes shift nothing) and confirming each candidate by its
// strong hash. A short last block is looked for right after the block before it and at the old
// file's end. Memory: a table of the index's checksums and a window of two blocks.
Expected<BlockSources> find_reusable_blocks(const BlockIndex& index, const OldFileReader& read_old);

}  // namespace drovanta
