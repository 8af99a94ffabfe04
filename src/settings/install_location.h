#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "platform/services.h"

// Candidate installation directories for the page: the default one and the folder picker.
namespace drovanta {

inline constexpr const char* kPickerTitle = "Select Game Installation Directory";
inline constexpr const char* kInvalidDirectoryTitle = "Invalid Installation Directory";
inline constexpr const char* kInvalidDirectoryText = "Cannot install to Program Files";
inline constexpr const char* kProgramFilesRefusal =
    "Cannot install to Program Files or Program Files (x86). Please choose a different location.";

std::string default_install_directory(Services& services);

// The installation directory the page starts with: the saved one, else the default.
std::string current_install_directory(Services& services);

// Whether the path lies under a Program Files folder: a full Unicode lower-cased copy contains
// "program files" anywhere (which also covers "program files (x86)").
bool is_under_program_files(std::string_view path);

// Shows the folder picker (told the current installation directory) and waits for it; nullopt
// on cancel. A folder under Program Files is
// refused with an error box and then the refusal message. Must not run on the UI thread.
Expected<std::optional<std::string>> select_install_directory(Services& services);

}  // namespace drovanta
