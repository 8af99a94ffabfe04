#include "settings/install_location.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "settings/launcher_config.h"

namespace drovanta {

std::string default_install_directory(Services& services) {
  return services.paths.default_install_dir();
}

std::string to_valid_utf8(std::string_view bytes) {
  // fromUTF8 maps each ill-formed sequence to U+FFFD.
  std::string text;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
      .toUTF8String(text);
  return text;
}

bool is_under_program_files(std::string_view path) {
  auto lowered = icu::UnicodeString::fromUTF8(
      icu::StringPiece(path.data(), static_cast<int32_t>(path.size())));
  lowered.toLower(icu::Locale::getRoot());
  std::string text;
  lowered.toUTF8String(text);
  for (const char* forbidden : {"program files", "program files (x86)"}) {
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
  if (!picked) return std::optional<std::string>{};
  auto folder = to_valid_utf8(*picked);
  if (is_under_program_files(folder)) {
    services.dialogs.message_box(kInvalidDirectoryTitle, kInvalidDirectoryText, MessageKind::Error,
                                 MessageButtons::Ok);
    return fail(kProgramFilesRefusal);
  }
  return std::optional<std::string>(std::move(folder));
}

}  // namespace drovanta
