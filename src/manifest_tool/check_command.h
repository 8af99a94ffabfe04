#pragma once

#include <filesystem>

#include "manifest_tool/tool_console.h"

namespace drovanta {

struct CheckOptions {
  std::filesystem::path manifest;
  std::filesystem::path dir;
  bool urls = false;  // also send a HEAD request for every entry's URL
};

// `check`: verifies the folder against the manifest as the launcher would (missing, unreadable,
// digest) and also reports sizes that differ from the manifest's, files no entry names and, with
// `urls`, URLs that do not serve the entry's size. Prints one line per problem and a summary on
// standard output. Returns the exit status: 0 no problem, 1 problems, 2 bad input (the manifest
// cannot be read or is malformed, a folder that is none).
int run_check(const CheckOptions& options, ToolConsole& console);

}  // namespace drovanta
