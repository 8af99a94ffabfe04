#pragma once

#include "common/command_table.h"

namespace drovanta {

// The launcher's full command table: every subsystem adds its own commands.
CommandTable launcher_commands();

}  // namespace drovanta
