#pragma once

#include <string>
#include <vector>

#include "common/expected.h"
#include "manifest_tool/build_command.h"
#include "manifest_tool/check_command.h"
#include "manifest_tool/mirrors_command.h"
#include "manifest_tool/release_command.h"

namespace drovanta {

// What the command line asks for.
struct ToolRequest {
  enum class Action { Help, Version, Build, Check, Release, Mirrors };
  Action action = Action::Help;
  std::string help_topic;  // Help: "" for the tool, or "build", "check", "release", "mirrors"
  BuildOptions build;
  CheckOptions check;
  ReleaseOptions release;
  MirrorsOptions mirrors;
};

// Reads the arguments (program name left out). A usage error fails with a message that ends
// with where to find help.
Expected<ToolRequest> parse_arguments(const std::vector<std::string>& arguments);

// The help of the tool ("") or of one command, with examples and exit statuses.
std::string help_text(const std::string& topic);

// The short usage shown when no command is given.
std::string usage_text();

}  // namespace drovanta
