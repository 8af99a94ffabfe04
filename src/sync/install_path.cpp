/*
 * Joins a manifest name onto the installation directory one component at a time, so the name's own
 * separators never reach the path.
 */
#include "sync/install_path.h"
#include "common/utf8_path.h"

namespace drovanta {

std::filesystem::path install_path(const std::string& install_dir, const std::string& name) {
  std::filesystem::path path = path_from_utf8(install_dir);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    if (end > start) path /= path_from_utf8(std::string_view(name).substr(start, end - start));
    // With no separator left, this puts start past the name's size and ends the loop.
    start = end + 1;
  }
  return path;
}

}  // namespace drovanta
