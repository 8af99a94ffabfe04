#pragma once

#include <memory>

#include "common/command_table.h"
#include "net/download_control.h"
#include "self_update/handoff.h"

namespace drovanta {

// The launcher's own update: get_launcher_update, restart_to_update, open_launcher_page.
void add_self_update_commands(CommandTable& table, std::shared_ptr<DownloadControl> downloads,
                              LaunchedAs launched);

}  // namespace drovanta
