#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "published/block_index.h"

// What `check` is asked to look at, as the command line gives it.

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
  // --mirrors: a mirror list whose every mirror must serve every entry under the origin's base
  // (HEAD: status and size); with `deep` also its bytes (GET: size and MD5). The origin's base is
  // `base_url` when given, else read from the entries' URLs.
  std::optional<std::filesystem::path> mirrors;
  bool deep = false;
  std::optional<std::string> base_url;
  // check --release: a release document instead of the manifest and the folder, and the
  // executables to compare with its entries.
  std::optional<std::filesystem::path> release;
  std::optional<std::filesystem::path> windows;
  std::optional<std::filesystem::path> linux_executable;
};

}  // namespace drovanta
