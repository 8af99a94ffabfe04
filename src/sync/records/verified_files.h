#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/expected.h"
#include "platform/file_identity.h"
#include "published/file_manifest.h"

namespace drovanta {

// The launcher's record of the files of an installation directory as a run last verified them,
// kept in the app data folder (digests/, keyed like the other records): per name the MD5 the
// file had and the file's identity at that moment. A later run tells from it a file fetched
// because the server changed it (an update) from one the player's copy lost (a repair); the
// update check tells from it, by a look at each file and no read, what a new manifest changes.
// The record never vouches for a file whose identity has changed since.
inline constexpr const char* kVerifiedFilesFolder = "digests";

struct VerifiedFile {
  std::string md5;                       // lower case
  std::optional<FileIdentity> identity;  // absent when it could not be taken
  bool operator==(const VerifiedFile&) const = default;
};
using VerifiedFiles = std::map<std::string, VerifiedFile>;  // by name as the manifest writes it

std::filesystem::path verified_files_file(const std::filesystem::path& app_data_dir,
                                          const std::string& install_dir);

// Fails when there is no record, or one that is damaged or belongs to another directory. An
// entry of the wrong shape is left out, and so is never trusted.
Expected<VerifiedFiles> read_verified_files(const std::filesystem::path& app_data_dir,
                                            const std::string& install_dir);

// Replaces the record.
Expected<void> write_verified_files(const std::filesystem::path& app_data_dir,
                                    const std::string& install_dir, const VerifiedFiles& files);

// Adds the entries, which a run has just left on disk as listed, to the directory's record with
// their files' identities now; entries recorded earlier under other names stay.
Expected<void> record_verified_files(const std::filesystem::path& app_data_dir,
                                     const std::string& install_dir, const Manifest& entries);

// How many of `entries` the record gives the digest they have now: files the launcher had
// already brought in this version.
std::size_t count_known_versions(const VerifiedFiles& recorded, const Manifest& entries);

}  // namespace drovanta
