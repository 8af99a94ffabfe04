#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/expected.h"
#include "published/file_manifest.h"

namespace drovanta {

// The launcher's record of the names it has written into one installation directory, kept in
// the app data folder (installed/, keyed like the journal of partial files). It lets game files
// be removed later without touching anything else in a folder of the player's choice. Transfers
// write straight to an entry's own name, so the names cover partial files as well.
struct InstalledRecord {
  std::string install_dir;
  std::vector<std::string> names;  // sorted, each once
};

inline constexpr const char* kInstalledRecordFolder = "installed";

// The file that holds the record of a directory.
std::filesystem::path installed_record_file(const std::filesystem::path& app_data_dir,
                                            const std::string& install_dir);

// Adds the entries' names to the directory's record and saves it whole. Names recorded earlier
// stay: a file the manifest no longer lists is still on disk. A record that cannot be read is
// replaced.
Expected<void> record_installed_names(const std::filesystem::path& app_data_dir,
                                      const std::string& install_dir, const Manifest& entries);

// Reads one record file; fails with what is wrong with it.
Expected<InstalledRecord> read_installed_record(const std::filesystem::path& file);

}  // namespace drovanta
