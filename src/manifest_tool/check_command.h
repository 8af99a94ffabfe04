#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manifest_tool/tool_console.h"
#include "sync/block_index.h"

namespace drovanta {

// How long one URL check may take by default: a live server answers a HEAD in far less.
inline constexpr int kDefaultUrlTimeLimit = 5;

struct CheckOptions {
  std::filesystem::path manifest;
  std::filesystem::path dir;
  bool urls = false;                 // also send a HEAD request for every entry's URL
  std::vector<std::string> exclude;  // --exclude patterns: not searched for extra files
  std::chrono::seconds url_time_limit{kDefaultUrlTimeLimit};  // for each HEAD request
  // --blocks: where the block indexes are; each must match its entry and file, and a file of at
  // least block_threshold bytes must have one.
  std::optional<std::filesystem::path> blocks_dir;
  std::uint64_t block_threshold = kDefaultBlockThreshold;
  // --key: a minisign public key line, or a file holding one; the document's .minisig must then
  // be that key's signature over it.
  std::optional<std::string> key;
  // check --release: a release document instead of the manifest and the folder, and the
  // executables to compare with its entries.
  std::optional<std::filesystem::path> release;
  std::optional<std::filesystem::path> windows;
  std::optional<std::filesystem::path> linux_executable;
};

// `check`: verifies the folder against the manifest as the launcher would (missing, unreadable,
// digest) and also reports sizes that differ from the manifest's, files no entry names and, with
// `urls`, URLs that do not serve the entry's size, and with `blocks_dir` block indexes that are
// missing or do not match, and with `key` the manifest's signature. Prints one line per problem and
// a summary on standard output. Returns the exit status: 0 no problem, 1 problems, 2 bad input (the
// manifest cannot be read or is malformed, a folder that is none). With `release` set, checks the
// release document instead (see release_check.h).
int run_check(const CheckOptions& options, ToolConsole& console);

}  // namespace drovanta
