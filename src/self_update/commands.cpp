/*
 * Offers the launcher's own update as three commands that work on one shared LauncherUpdater.
 */
#include "self_update/commands.h"

#include "self_update/launcher_updater.h"

namespace drovanta {

void add_self_update_commands(CommandTable& table, std::shared_ptr<DownloadControl> downloads,
                              LaunchedAs launched) {
  // Each lambda holds its own shared_ptr, so the updater lives as long as any of them does, and
  // what one command changes in it the others see.
  auto updater = std::make_shared<LauncherUpdater>(std::move(downloads), std::move(launched));
  table.add("get_launcher_update", Runs::Sync,
            [updater](const CommandArgs&, Services& services) -> Expected<Json> {
              return notice_json(updater->notice(services));
            });
  table.add("restart_to_update", Runs::Async,
            [updater](const CommandArgs&, Services& services) -> Expected<Json> {
              if (auto restarted = updater->restart(services); !restarted) {
                return restarted.failure();
              }
              // A default Json is null: success with nothing to report.
              return Json();
            });
  table.add("open_launcher_page", Runs::Async,
            [updater](const CommandArgs&, Services& services) -> Expected<Json> {
              if (auto opened = updater->open_page(services); !opened) return opened.failure();
              return Json();
            });
}

}  // namespace drovanta
