#include "host/launcher_commands.h"
#include "launch/commands.h"
#include "settings/commands.h"
#include "sync/commands.h"

namespace drovanta {

// Each subsystem adds its own commands (declared in src/<subsystem>/commands.h).
CommandTable launcher_commands() {
  CommandTable table;
  add_settings_commands(table);
  add_launch_commands(table);
  add_sync_commands(table);
  return table;
}

}  // namespace drovanta
