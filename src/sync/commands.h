#pragma once

#include "common/command_table.h"

namespace drovanta {

// The game file commands: fetch_manifest and the verification and download commands.
void add_sync_commands(CommandTable& table);

}  // namespace drovanta
