/*
 * Calls the tool's build and check commands as plain functions and hands back their status and
 * console text. The overloads that take paths fill in an options struct and pass it on to those
 * that take one, which all go through run_captured. A test that needs a rarer option sets up the
 * struct itself.
 */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/utf8_path.h"
#include "manifest_tool/build_command.h"
#include "manifest_tool/check_command.h"
#include "support/captured_console.h"
#include "support/scratch_dir.h"

// Runs the tool's commands in the test process on real files.
namespace drovanta::testing {

struct ToolResult {
  // Stays -1 until a command has returned its own status.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs one of the tool's commands with its console captured.
template <typename Options>
ToolResult run_captured(int (*command)(const Options&, ToolConsole&), const Options& options) {
  // A new console for each run, so the text of an earlier command never mixes with this one's.
  CapturedConsole captured;
  ToolResult result;
  result.status = command(options, captured.console);
  result.out = captured.out;
  result.err = captured.err;
  return result;
}

inline ToolResult build_manifest(const BuildOptions& options) {
  return run_captured(run_build, options);
}

// Without an output path the option is left empty.
inline ToolResult build_manifest(const std::filesystem::path& dir, const std::string& base_url,
                                 std::optional<std::filesystem::path> output = std::nullopt) {
  BuildOptions options;
  options.dir = dir;
  options.base_url = base_url;
  options.output = std::move(output);
  return build_manifest(options);
}

inline ToolResult check_manifest(const CheckOptions& options) {
  return run_captured(run_check, options);
}

inline ToolResult check_manifest(const std::filesystem::path& manifest,
                                 const std::filesystem::path& dir, bool urls = false) {
  CheckOptions options;
  options.manifest = manifest;
  options.dir = dir;
  options.urls = urls;
  return check_manifest(options);
}

// The names of a folder's entries, sorted.
inline std::vector<std::string> entry_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(utf8_from_path(entry.path().filename()));
  }
  // The directory iterator gives entries in no specified order, so tests could not compare the
  // list without sorting.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace drovanta::testing
