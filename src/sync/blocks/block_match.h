#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/expected.h"
#include "published/block_index.h"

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

// The stretch of the old file one scan covers, so that parts can be scanned at once: the reader
// starts at `first`, and windows are tested that start before `end` (the last part has none
// and also looks for a short last block at the file's end).
struct OldFilePart {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> end;
};

// Scans the old file once, testing the window at every offset against the index's weak
// checksums (so inserted or removed bytes shift nothing) and confirming each candidate by its
// strong hash. A short last block is looked for right after the block before it and at the old
// file's end. Memory: a table of the index's checksums and a window of two blocks.
Expected<BlockSources> find_reusable_blocks(const BlockIndex& index, const OldFileReader& read_old,
                                            OldFilePart part = {});

// Adds what a scan of another part found, for the blocks `into` has not placed.
void add_found_blocks(BlockSources& into, const BlockSources& other);

}  // namespace drovanta
