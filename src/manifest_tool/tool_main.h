#pragma once

#include <string>
#include <vector>

#include "manifest_tool/tool_console.h"

namespace drovanta {

// The manifest tool: reads the arguments (program name left out), runs the command and returns
// the exit status. No arguments prints the usage on standard error with status 2.
int run_manifest_tool(const std::vector<std::string>& arguments, ToolConsole& console);

}  // namespace drovanta
