#pragma once

#include "manifest_tool/check_options.h"
#include "manifest_tool/tool_console.h"

namespace drovanta {

// `check`: verifies the folder against the manifest as the launcher would (missing, unreadable,
// digest) and also reports sizes that differ from the manifest's, files no entry names and, with
// `urls`, URLs that do not serve the entry's size, and with `blocks_dir` block indexes that are
// missing or do not match, and with `key` the manifest's signature. Prints one line per problem and
// a summary on standard output. Returns the exit status: 0 no problem, 1 problems, 2 bad input (the
// manifest cannot be read or is malformed, a folder that is none). With `release` set, checks the
// release document instead (see release_document_check.h).
int run_check(const CheckOptions& options, ToolConsole& console);

}  // namespace drovanta
