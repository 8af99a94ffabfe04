#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drovanta {

// One file a complete installation holds. Field order is the JSON key order.
struct FileManifest {
  std::string name;  // relative path inside the installation directory, '\' or '/' separated
  std::string url;
  std::string md5;
  std::uint64_t size = 0;

  bool operator==(const FileManifest&) const = default;
};

using Manifest = std::vector<FileManifest>;

}  // namespace drovanta
