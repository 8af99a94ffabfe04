#include "host/command_table.h"

namespace drovanta {

// Each subsystem adds its own commands (declared in src/<subsystem>/commands.h).
CommandTable launcher_commands() {
  CommandTable table;
  return table;
}

}  // namespace drovanta
