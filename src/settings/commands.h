#pragma once

#include "common/command_table.h"

namespace drovanta {

// get_launcher_config, get_cached_install_directory, save_install_directory,
// get_default_install_directory and select_install_directory.
void add_settings_commands(CommandTable& table);

}  // namespace drovanta
