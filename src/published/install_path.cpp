/*
 * Joins a name to the installation directory part by part, so '\' separates directories on every
 * platform.
 */
#include "published/install_path.h"

#include "common/utf8_path.h"
#include "published/file_manifest.h"

namespace drovanta {

std::filesystem::path install_path(const std::string& install_dir, const std::string& name) {
  std::filesystem::path path = path_from_utf8(install_dir);
  for (const auto part : manifest_name_parts(name)) path /= path_from_utf8(part);
  return path;
}

}  // namespace drovanta
