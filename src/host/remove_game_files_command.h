#pragma once

#include "platform/services.h"

namespace drovanta {

// "drovanta-launcher --remove-game-files", run by the uninstaller before it removes the program
// and the app data folder: removes the game files the records in the app data folder name (see
// remove_recorded_game_files). Writes one summary line per installation directory to standard
// output, and what was passed over or could not be removed to standard error. Returns the exit
// code: 0 when every recorded file is gone, 1 otherwise.
int remove_game_files_command(Paths& paths);

}  // namespace drovanta
