/*
 * Turns unusable input into one message with exit status 2, and ties the commands' output to the
 * process's own streams.
 */
#include "manifest_tool/tool_console.h"

#include <fmt/format.h>

#include "platform/console.h"
#include "platform/standard_streams.h"

namespace drovanta {

int usage_error(ToolConsole& console, std::string_view command, std::string_view message) {
  console.err(fmt::format("drovanta-manifest {}: {}\n", command, message));
  return 2;
}

ToolConsole system_console() {
  ToolConsole console;
  // The write's outcome is handed on, so a command can report lost output; `err` drops its own.
  console.out = [](std::string_view text) { return write_standard_output(text); };
  console.err = [](std::string_view text) { write_standard_stream(true, text); };
  console.err_is_terminal = is_terminal(true);
  return console;
}

}  // namespace drovanta
