#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manifest_tool/tool_console.h"
#include "published/block_index.h"
#include "published/fetch_manifest.h"

namespace drovanta {

struct BuildOptions {
  std::filesystem::path dir;
  std::string base_url;
  std::optional<std::filesystem::path> output;         // standard output when absent
  std::vector<std::string> exclude;                    // --exclude patterns (see glob_matches)
  std::size_t max_manifest_bytes = kMaxManifestBytes;  // what the launcher reads at most
  // --blocks: where the block index of every file of at least block_threshold bytes goes.
  std::optional<std::filesystem::path> blocks_dir;
  std::uint64_t block_threshold = kDefaultBlockThreshold;
};

// `build`: hashes every file under the folder on all cores and writes the manifest for it, or,
// when any name is refused or any file cannot be read, names every one of them and writes
// nothing. With blocks_dir it also writes the block indexes, from the same read as the MD5.
// Returns the exit status: 0 written; 1 refused, unreadable or not written; 2 bad input
// (the base URL, a folder that is none).
int run_build(const BuildOptions& options, ToolConsole& console);

}  // namespace drovanta
