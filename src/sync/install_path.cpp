#include "sync/install_path.h"

namespace drovanta {

std::filesystem::path install_path(const std::string& install_dir, const std::string& name) {
  std::filesystem::path path(install_dir);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    if (end > start) path /= name.substr(start, end - start);
    start = end + 1;
  }
  return path;
}

}  // namespace drovanta
