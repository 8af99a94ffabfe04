/*
 * Finds the installation directory to start from and lets the player pick another, refusing one
 * under Program Files.
 */
#include "settings/install_location.h"

#include "common/utf8_text.h"

#include "settings/launcher_config.h"

namespace drovanta {

std::string default_install_directory(Services& services) {
  return services.paths.default_install_dir();
}

bool is_under_program_files(std::string_view path) {
  const std::string text = lower_case(path);
  for (const char* forbidden : {"program files", "program files (x86)"}) {
    // The match is on text, not on whole folder names, so "D:\Old Program Files\Game" counts too.
    if (text.find(forbidden) != std::string::npos) return true;
  }
  return false;
}

std::string current_install_directory(Services& services) {
  auto saved = load_config(services.paths).install_directory;
  return saved ? *saved : default_install_directory(services);
}

Expected<std::optional<std::string>> select_install_directory(Services& services) {
  auto picked = services.dialogs.pick_folder(kPickerTitle, current_install_directory(services));
  // Cancelling is a success with no value, so that callers can tell it from a refusal.
  if (!picked) return std::optional<std::string>{};
  // Converted once, so that the text checked is also the text returned.
  auto folder = to_valid_utf8(*picked);
  if (is_under_program_files(folder)) {
    services.dialogs.message_box(kInvalidDirectoryTitle, kInvalidDirectoryText, MessageKind::Error,
                                 MessageButtons::Ok);
    return fail(kProgramFilesRefusal);
  }
  return std::optional<std::string>(std::move(folder));
}

}  // namespace drovanta
