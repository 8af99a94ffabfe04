#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace drovanta {

// flock() locks belong to the open file description: a second open of the same directory, in
// this process or another, conflicts with the first, and the lock goes when the last descriptor
// closes. O_CLOEXEC keeps it out of the game and tools the launcher starts.
Expected<std::optional<DirectoryLock>> DirectoryLock::try_lock(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(std::generic_category().message(errno));
  int locked = 0;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::optional<DirectoryLock>();
    return fail(std::generic_category().message(error));
  }
  return std::optional<DirectoryLock>(DirectoryLock(fd));
}

DirectoryLock::~DirectoryLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

}  // namespace drovanta
