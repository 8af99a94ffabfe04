#pragma once

#include <memory>
#include <string>

#include "common/command_table.h"
#include "net/download_control.h"
#include "published/file_manifest.h"

namespace drovanta {

// The game file commands: fetch_manifest and the verification and download commands.
// `control` is shared with whatever must know of the runs.
void add_sync_commands(CommandTable& table, std::shared_ptr<DownloadControl> control);

// Reads the command argument under `key`, failing with the bridge's argument message.
Expected<Manifest> read_manifest_arg(const CommandArgs& args, const std::string& key);

}  // namespace drovanta
