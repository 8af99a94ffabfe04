#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/expected.h"
#include "manifest_tool/tool_console.h"
#include "published/release_document.h"

namespace drovanta {

struct ReleaseOptions {
  std::string version;
  std::optional<std::filesystem::path> windows;  // the executables, at least one
  std::optional<std::filesystem::path> linux_executable;
  std::string base_url;
  std::string page;  // empty: the document names no page
  std::filesystem::path output;
};

// One system's entry of a release document with the executable the admin gave for it.
struct ReleaseSystem {
  const char* name;  // "windows", "linux": the document's key
  const std::optional<std::filesystem::path>* executable;
  std::optional<ReleaseAsset>* asset;
};

// Both systems in the document's order.
std::array<ReleaseSystem, 2> release_systems(const std::optional<std::filesystem::path>& windows,
                                             const std::optional<std::filesystem::path>& linux_file,
                                             ReleaseDocument& document);

// The size and SHA-256 of a file, read in pieces; the message names the file.
struct FileFacts {
  std::uint64_t size = 0;
  std::string sha256;
};
Expected<FileFacts> file_facts(const std::filesystem::path& path);

// `release`: hashes the executables and writes the release document that names them, each under
// the base URL joined with its own file name. Returns the exit status: 0 written; 1 a file could
// not be read or the document not written; 2 bad input (the version, a URL, an executable that
// is missing or empty).
int run_release(const ReleaseOptions& options, ToolConsole& console);

}  // namespace drovanta
