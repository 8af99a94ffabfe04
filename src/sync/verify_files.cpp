/*
 * Compares the files of an installation with a manifest by existence and MD5. Each entry gets one
 * status in manifest order, and a file that cannot be read becomes part of its status and does not
 * end the pass.
 */
#include "sync/verify_files.h"

#include <filesystem>
#include <system_error>

#include "common/utf8_text.h"
#include "digest/file_md5.h"
#include "published/install_path.h"

namespace drovanta {
namespace {

FileStatus verify_one(const std::string& install_dir, const FileManifest& entry) {
  // Starts as missing and to download, which is the answer for a refused name.
  FileStatus status{entry.name, false, false, true};
  // A name leading outside the installation names nothing in it; its path is never looked at.
  if (!check_manifest_name(entry.name)) return status;
  const std::filesystem::path path = install_path(install_dir, entry.name);
  std::error_code error;
  status.exists = std::filesystem::exists(path, error);
  if (status.exists) {
    auto digest = file_md5(path);
    // No digest, as when the file cannot be read, counts as not valid, so the file is downloaded
    // again.
    status.valid = digest && lower_case(*digest) == lower_case(entry.md5);
  }
  status.needs_download = !status.valid;
  return status;
}

}  // namespace

std::vector<FileStatus> verify_files(const std::string& install_dir, const Manifest& manifest) {
  std::vector<FileStatus> statuses;
  statuses.reserve(manifest.size());
  for (const FileManifest& entry : manifest) statuses.push_back(verify_one(install_dir, entry));
  return statuses;
}

Json to_json(const FileStatus& status) {
  Json object = Json::object();
  object["name"] = status.name;
  object["exists"] = status.exists;
  object["valid"] = status.valid;
  object["needs_download"] = status.needs_download;
  return object;
}

}  // namespace drovanta
