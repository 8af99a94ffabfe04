#pragma once

#include <memory>

#include "common/command_table.h"
#include "sync/download_control.h"

namespace drovanta {

// The game file commands: fetch_manifest and the verification and download commands.
// `control` is shared with whatever must know of the runs.
void add_sync_commands(CommandTable& table, std::shared_ptr<DownloadControl> control);

}  // namespace drovanta
