/*
 * Implements regular files over raw descriptors. Each way of opening goes through open_checked,
 * which admits only regular files, and hands the descriptor to a RegularFile that closes it. The
 * operations refuse a closed or moved-from object with EBADF and repeat calls that a signal
 * interrupted, so callers see only real failures, as the system's text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/file_io.h"

namespace drovanta {
namespace {

std::string os_error(int code) {
  return std::generic_category().message(code);
}

// Shared by the check of the path and that of the open descriptor, so both refuse with the same
// words.
Expected<void> judge(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return fail(os_error(EISDIR));
  if (S_ISFIFO(mode)) return fail("Is a named pipe, not a regular file");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return fail("Is a device, not a regular file");
  if (S_ISSOCK(mode)) return fail("Is a socket, not a regular file");
  return fail("Is not a regular file");
}

Expected<void> check_descriptor(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(os_error(errno));
  return judge(info.st_mode);
}

// The path is checked before the open (opening a FIFO would wait for a writer, opening some
// devices has effects of its own) and the descriptor after it, since the path may have been
// swapped in between. O_NONBLOCK keeps that swapped-in FIFO from blocking the open itself.
Expected<int> open_checked(const std::filesystem::path& path, int flags) {
  std::error_code ignored;
  // Without O_CREAT a missing file fails in this check. With it, a path that does not exist, or
  // cannot be examined, goes on to the open, which creates the file or reports the error.
  if ((flags & O_CREAT) == 0 || std::filesystem::exists(path, ignored)) {
    if (auto regular = regular_file_check(path); !regular) return regular.failure();
  }
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return fail(os_error(errno));
  if (auto regular = check_descriptor(fd); !regular) {
    ::close(fd);
    return regular.failure();
  }
  return fd;
}

}  // namespace

Expected<void> regular_file_check(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(os_error(errno));
  return judge(info.st_mode);
}

Expected<RegularFile> RegularFile::open_for_reading(const std::filesystem::path& path) {
  auto fd = open_checked(path, O_RDONLY);
  if (!fd) return fd.failure();
  ::posix_fadvise(*fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // The read-ahead hint above is only advice, so its result is not looked at.
  return RegularFile(*fd);
}

Expected<RegularFile> RegularFile::create_for_writing(const std::filesystem::path& path) {
  auto fd = open_checked(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!fd) return fd.failure();
  return RegularFile(*fd);
}

Expected<RegularFile> RegularFile::open_for_appending(const std::filesystem::path& path,
                                                      std::uint64_t keep_bytes) {
  auto fd = open_checked(path, O_WRONLY);
  if (!fd) return fd.failure();
  // Owns the descriptor from here on, so each failure below closes it.
  RegularFile file(*fd);
  struct stat info {};
  if (::fstat(*fd, &info) != 0) return fail(os_error(errno));
  // ftruncate would lengthen a shorter file with zeros, which would then pass for kept data: a
  // 50-byte file asked to keep 80 must fail instead.
  if (static_cast<std::uint64_t>(info.st_size) < keep_bytes) {
    return fail("the file is shorter than the bytes to keep");
  }
  const auto keep = static_cast<off_t>(keep_bytes);
  while (::ftruncate(*fd, keep) != 0) {
    if (errno != EINTR) return fail(os_error(errno));
  }
  // Cutting the file does not move the position, which is still 0 after the open; without this the
  // next write would overwrite the kept bytes.
  if (::lseek(*fd, keep, SEEK_SET) < 0) return fail(os_error(errno));
  return file;
}

Expected<RegularFile> RegularFile::create_new(const std::filesystem::path& path) {
  // O_EXCL: an existing name, even a dangling link, fails the open instead of being followed.
  auto fd = open_checked(path, O_WRONLY | O_CREAT | O_EXCL);
  if (!fd) return fd.failure();
  return RegularFile(*fd);
}

RegularFile::~RegularFile() {
  close();
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Moving an object onto itself must not close the file it holds.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

void RegularFile::close() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
  // Marks the object closed, so a second close does not hit a descriptor number the system may
  // have given out again.
  handle_ = kClosed;
}

Expected<std::size_t> RegularFile::read(char* buffer, std::size_t size) {
  if (handle_ == kClosed) return fail(os_error(EBADF));
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
    // May be fewer bytes than asked for; only 0 for a non-zero size means the end.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(os_error(errno));
  }
}

Expected<void> RegularFile::seek(std::uint64_t offset) {
  if (handle_ == kClosed) return fail(os_error(EBADF));
  // off_t is signed, so a larger offset would turn negative in the cast. An offset past the end of
  // the file is allowed.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return fail(os_error(EINVAL));
  }
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return fail(os_error(errno));
  }
  return {};
}

Expected<void> RegularFile::reserve(std::uint64_t bytes) {
  if (handle_ == kClosed) return fail(os_error(EBADF));
  // fallocate rejects a length of zero, and there is nothing to reserve.
  if (bytes == 0) return {};
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return fail(os_error(EFBIG));
  }
  // FALLOC_FL_KEEP_SIZE leaves the visible size alone, so the reserved room does not look like
  // written data to open_for_appending.
  while (::fallocate(static_cast<int>(handle_), FALLOC_FL_KEEP_SIZE, 0,
                     static_cast<off_t>(bytes)) != 0) {
    if (errno != EINTR) return fail(os_error(errno));
  }
  return {};
}

Expected<void> RegularFile::sync_to_disk() {
  if (handle_ == kClosed) return fail(os_error(EBADF));
  while (::fsync(static_cast<int>(handle_)) != 0) {
    if (errno != EINTR) return fail(os_error(errno));
  }
  return {};
}

// After a failure, part of the data may already be in the file and the position moved past it.
Expected<void> RegularFile::write_all(std::string_view data) {
  if (handle_ == kClosed) return fail(os_error(EBADF));
  while (!data.empty()) {
    ssize_t written = ::write(static_cast<int>(handle_), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (written == 0) return fail("the write accepted no bytes");
    // Drops what was taken: if 60 of 100 bytes were written, the next round offers the last 40.
    data.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace drovanta
