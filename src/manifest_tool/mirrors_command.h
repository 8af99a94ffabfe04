#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "manifest_tool/tool_console.h"

namespace drovanta {

struct MirrorsOptions {
  std::vector<std::string> bases;  // --base, in the order given
  std::filesystem::path output;
};

// `mirrors`: writes the mirror list the launcher reads beside the manifest (docs/mirrors.md),
// replaced whole or not at all. Returns the exit status: 0 written; 1 the list could not be
// written; 2 bad input (a base that is not an http:// or https:// URL with a host and no query or
// fragment, a base given twice, too many bases, an output that is a folder).
int run_mirrors(const MirrorsOptions& options, ToolConsole& console);

}  // namespace drovanta
