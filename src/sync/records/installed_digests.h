#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "common/expected.h"
#include "published/file_manifest.h"

namespace drovanta {

// The MD5 each file of an installation directory had when a run last left the whole of it
// verified, kept in the app data folder (digests/, keyed like the other records). A later run
// tells from it a file that is fetched because the server changed it (an update) from one the
// player's copy lost or damaged (a repair).
inline constexpr const char* kInstalledDigestsFolder = "digests";

std::filesystem::path installed_digests_file(const std::filesystem::path& app_data_dir,
                                             const std::string& install_dir);

// Name → lower-case MD5. Fails when there is no record, or one that is damaged or belongs to
// another directory.
Expected<std::map<std::string, std::string>> read_installed_digests(
    const std::filesystem::path& app_data_dir, const std::string& install_dir);

// Replaces the record with the manifest's digests: every file of it is on disk as listed.
Expected<void> record_installed_digests(const std::filesystem::path& app_data_dir,
                                        const std::string& install_dir, const Manifest& manifest);

// How many of `entries` the record gives the digest they have now: files the launcher had
// already brought in this version.
std::size_t count_known_versions(const std::map<std::string, std::string>& recorded,
                                 const Manifest& entries);

}  // namespace drovanta
