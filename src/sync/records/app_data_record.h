#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "platform/services.h"

namespace drovanta {

// The records the launcher keeps about an installation directory in its app data folder, one
// file per directory in a folder of each kind (transfers/, installed/).

// The app data folder where the records are kept; none when the system gives none or only a
// relative path (which would depend on the working directory).
std::optional<std::filesystem::path> app_data_folder(Paths& paths);

// The file of `install_dir`'s record in `folder` of the app data folder: named by the MD5 of
// the directory's text, so any directory name gives a plain file name.
std::filesystem::path record_file_for(const std::filesystem::path& app_data_dir,
                                      std::string_view folder, const std::string& install_dir);

// The whole file, refused when it holds more than `max_bytes`.
Expected<std::string> read_record_text(const std::filesystem::path& path, std::size_t max_bytes);

// Written beside the target, flushed, then renamed over it: a crash at any moment leaves either
// record whole. Creates the record's folder when it is missing, and removes the temporary
// files that earlier writes of this record left when killed before their rename.
Expected<void> write_record_text(const std::filesystem::path& path, std::string_view text);

}  // namespace drovanta
