#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/expected.h"

namespace drovanta {

// An exclusive lock on a directory, held until the object is destroyed. It holds against other
// holders in this process and in other processes, whatever path names the directory, and the
// system drops it with the process, so a crashed holder never leaves it behind.
class DirectoryLock {
 public:
  // The lock; nothing when someone else holds it; a failure (the system's text) when the
  // directory cannot be opened for locking.
  static Expected<std::optional<DirectoryLock>> try_lock(const std::filesystem::path& dir);

  ~DirectoryLock();
  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  explicit DirectoryLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the backend's handle of the open directory; -1 once moved from
};

}  // namespace drovanta
