#include "manifest_tool/tool_console.h"
#include "manifest_tool/tool_main.h"
#include "platform/console.h"
#include "platform/fatal.h"

// The manifest tool for server admins: the launcher's core without a window.
int main(int argc, char** argv) {
  drovanta::route_terminate_to_fail_fast();
  auto arguments = drovanta::start_console_program(argc, argv);
  auto console = drovanta::system_console();
  return drovanta::run_manifest_tool(arguments, console);
}
