#include "manifest_tool/tool_console.h"

#include "platform/console.h"
#include "platform/standard_streams.h"

namespace drovanta {

ToolConsole system_console() {
  ToolConsole console;
  console.out = [](std::string_view text) { return write_standard_output(text); };
  console.err = [](std::string_view text) { write_standard_stream(true, text); };
  console.err_is_terminal = is_terminal(true);
  return console;
}

}  // namespace drovanta
