#pragma once

#include "common/command_table.h"
#include "self_update/handoff.h"

namespace drovanta {

// The launcher's full command table: every subsystem adds its own commands. `launched` is how
// this launcher was started, for starting its update the same way.
CommandTable launcher_commands(LaunchedAs launched);

}  // namespace drovanta
