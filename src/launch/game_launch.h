#pragma once

#include <filesystem>
#include <string>

#include "common/expected.h"
#include "platform/services.h"

// The game client and its setup tool, both started from the installation directory.
namespace drovanta {

inline constexpr const char* kGameClient = "Tovrek.exe";
inline constexpr const char* kSetupTool = "Tovrek_Setup.exe";

// The directory joined with the file name by the platform's rule (no doubled separator).
std::filesystem::path install_file(const std::string& install_dir, const std::string& file_name);

// Whether anything (a folder too) exists at the client's path.
bool is_game_installed(const std::string& install_dir);

// Starts the client detached with the directory as its working directory; never waits for it.
Expected<void> launch_game(Services& services, const std::string& install_dir);

// Starts the setup tool the same way.
Expected<void> launch_settings(Services& services, const std::string& install_dir);

}  // namespace drovanta
