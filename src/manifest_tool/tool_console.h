#pragma once

#include <functional>
#include <string_view>

#include "common/expected.h"

namespace drovanta {

// Where the tool's commands write: results to standard output, messages and progress to standard
// error. The program wires these to its streams; tests keep what is written.
struct ToolConsole {
  std::function<Expected<void>(std::string_view)> out;
  std::function<void(std::string_view)> err;
  bool err_is_terminal = false;  // progress is redrawn in place only on a terminal
};

// Tells on standard error that a command's input cannot be used, as "drovanta-manifest
// <command>: <message>", and returns the exit status for that, 2.
int usage_error(ToolConsole& console, std::string_view command, std::string_view message);

// The console of the running program (see platform/console.h).
ToolConsole system_console();

}  // namespace drovanta
