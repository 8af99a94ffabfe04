/*
 * Turns the argument list into one request and hands it to the matching command, whose exit status
 * it returns. Arguments that are missing or cannot be parsed end in status 2, with a text on
 * standard error, before any command runs.
 */
#include "manifest_tool/tool_main.h"

#include "manifest_tool/arguments.h"

namespace drovanta {

int run_manifest_tool(const std::vector<std::string>& arguments, ToolConsole& console) {
  if (arguments.empty()) {
    console.err(usage_text());
    return 2;
  }
  auto request = parse_arguments(arguments);
  if (!request) {
    console.err(request.error() + "\n");
    return 2;
  }
  switch (request->action) {
    case ToolRequest::Action::Help:
      // Status 1 when the text could not be written, so lost output does not pass for success.
      return console.out(help_text(request->help_topic)) ? 0 : 1;
    case ToolRequest::Action::Version:
      return console.out("drovanta-manifest " DROVANTA_VERSION "\n") ? 0 : 1;
    case ToolRequest::Action::Build:
      return run_build(request->build, console);
    case ToolRequest::Action::Check:
      return run_check(request->check, console);
    case ToolRequest::Action::Release:
      return run_release(request->release, console);
    case ToolRequest::Action::Mirrors:
      return run_mirrors(request->mirrors, console);
  }
  return 2;
}

}  // namespace drovanta
