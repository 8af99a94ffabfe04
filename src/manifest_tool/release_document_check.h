#pragma once

#include "manifest_tool/check_options.h"
#include "manifest_tool/tool_console.h"

namespace drovanta {

// `check --release`: reads the release document as the launcher does and compares each
// executable given with its entry (size, SHA-256) and, with `urls`, each entry's URL with a HEAD
// request. Prints one line per problem, warnings for an executable the document does not name
// and an entry no executable was given for, and a summary on standard output. Returns the exit
// status: 0 no problem, 1 problems, 2 bad input (the document cannot be read or is not valid, an
// executable given cannot be read).
int run_release_check(const CheckOptions& options, ToolConsole& console);

}  // namespace drovanta
