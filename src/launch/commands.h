#pragma once

#include "common/command_table.h"

namespace drovanta {

// check_game_installed, launch_game, launch_settings and open_url.
void add_launch_commands(CommandTable& table);

}  // namespace drovanta
