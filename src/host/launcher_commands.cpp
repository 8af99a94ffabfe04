#include "host/launcher_commands.h"
#include "launch/commands.h"
#include "self_update/commands.h"
#include "settings/commands.h"
#include "sync/commands.h"

namespace drovanta {

// Each subsystem adds its own commands (declared in src/<subsystem>/commands.h).
CommandTable launcher_commands(LaunchedAs launched) {
  CommandTable table;
  // One control for every download run: the player's pause, cancel and limit, and what the
  // launcher's own update waits for.
  auto downloads = std::make_shared<DownloadControl>();
  add_settings_commands(table);
  add_launch_commands(table);
  add_sync_commands(table, downloads);
  add_self_update_commands(table, downloads, std::move(launched));
  return table;
}

}  // namespace drovanta
