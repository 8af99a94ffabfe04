#pragma once

#include <cstdint>
#include <filesystem>

#include "common/expected.h"

namespace drovanta {

// What tells one state of a file from another without reading it: its size, the times of its
// last write and last change of any kind (to the nanosecond where the file system keeps them),
// and which file it is on which volume (device and inode, or volume serial and file index).
// Writing, replacing, or setting the write time back all change it.
struct FileIdentity {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at the path (links followed); fails with the system's error,
// or when something other than a regular file is there.
Expected<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace drovanta
