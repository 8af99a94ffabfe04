#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "manifest_tool/tree_walk.h"

// Where the tool keeps the block indexes of a folder's files (see docs/block-index.md): the
// index of the entry NAME is OUTDIR/NAME.blocks, so that beside the published files it is found
// at the entry's URL followed by ".blocks".
namespace drovanta {

inline constexpr std::string_view kBlockIndexSuffix = ".blocks";

std::filesystem::path block_index_path(const std::filesystem::path& blocks_dir,
                                       const std::string& name);

// Writes an index through PendingOutput, making the folders its name needs.
Expected<void> write_block_index(const std::filesystem::path& path, std::string_view bytes);

// The bytes of an index file; fails with the system's reason or, for a file larger than
// `max_bytes`, with its size.
Expected<std::string> read_block_index(const std::filesystem::path& path, std::size_t max_bytes);

// Skips the block indexes (NAME.blocks) whose resolved path lies in the folder, for an OUTDIR
// inside the walked folder or the folder itself; nothing when the folder cannot be resolved.
SkipTest block_indexes_inside(const std::filesystem::path& folder);

// Takes out of `files` the block indexes of other files of it: a NAME.blocks beside a listed
// NAME that begins as an index does (its magic), as written by build --blocks with OUTDIR = DIR.
// Returns their names, sorted.
std::vector<std::string> take_block_indexes_of_files(std::vector<TreeFile>& files);

// Skips what either test skips; an empty test skips nothing.
SkipTest either_skip(SkipTest first, SkipTest second);

}  // namespace drovanta
