#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manifest_tool/tool_console.h"
#include "sync/fetch_manifest.h"

namespace drovanta {

struct BuildOptions {
  std::filesystem::path dir;
  std::string base_url;
  std::optional<std::filesystem::path> output;         // standard output when absent
  std::vector<std::string> exclude;                    // --exclude patterns (see glob_matches)
  std::size_t max_manifest_bytes = kMaxManifestBytes;  // what the launcher reads at most
};

// `build`: hashes every file under the folder on all cores and writes the manifest for it, or,
// when any name is refused or any file cannot be read, names every one of them and writes
// nothing. Returns the exit status: 0 written; 1 refused, unreadable or not written; 2 bad input
// (the base URL, a folder that is none).
int run_build(const BuildOptions& options, ToolConsole& console);

}  // namespace drovanta
