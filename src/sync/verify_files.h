#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "published/file_manifest.h"

namespace drovanta {

// The verdict on one manifest entry. Field order is the JSON key order.
struct FileStatus {
  std::string name;
  bool exists = false;
  bool valid = false;
  bool needs_download = true;

  bool operator==(const FileStatus&) const = default;
};

// Checks every entry in manifest order, one after another. Prints nothing, emits nothing and
// changes nothing on disk. Digests are compared lower-cased, without trimming.
std::vector<FileStatus> verify_files(const std::string& install_dir, const Manifest& manifest);

Json to_json(const FileStatus& status);

}  // namespace drovanta
