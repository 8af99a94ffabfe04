#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/expected.h"

namespace drovanta {

// Game files are regular files. Anything else at their path (a directory, a FIFO, a device, a
// socket) is refused before it is read or written, so nothing opened can block, stream for ever
// or swallow the game's data.

// Succeeds when the path (links followed) names a regular file; otherwise fails with what it is
// instead, or with the system's error when it cannot be examined (a missing file, say).
Expected<void> regular_file_check(const std::filesystem::path& path);

// An open regular file, closed when the object goes away. Other handles may read, replace or
// delete the file while it is open.
class RegularFile {
 public:
  RegularFile() = default;
  // Opens an existing regular file for reading, sequentially.
  static Expected<RegularFile> open_for_reading(const std::filesystem::path& path);
  // Creates the file for writing, or empties it when it exists.
  static Expected<RegularFile> create_for_writing(const std::filesystem::path& path);
  // Opens an existing regular file for writing, cuts it to its first `keep_bytes` bytes and
  // places the write position after them; fails when the file holds fewer bytes than that.
  static Expected<RegularFile> open_for_appending(const std::filesystem::path& path,
                                                  std::uint64_t keep_bytes);
  // Creates a new file for writing; fails when anything, a link included, is at the path.
  static Expected<RegularFile> create_new(const std::filesystem::path& path);

  ~RegularFile();
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool is_open() const { return handle_ != kClosed; }
  // Reads up to `size` bytes; 0 at the end of the file.
  Expected<std::size_t> read(char* buffer, std::size_t size);
  // Places the position of the next read or write `offset` bytes from the file's start.
  Expected<void> seek(std::uint64_t offset);
  // Reserves room on the disk for a file of `bytes` bytes, its size unchanged: writing it then
  // allocates nothing more, and a full disk shows before anything is written. Fails where the
  // file system cannot reserve room (the writes still work there).
  Expected<void> reserve(std::uint64_t bytes);
  // Appends every byte of the data, retrying interrupted and partial writes; no buffering.
  Expected<void> write_all(std::string_view data);
  // Returns once everything written has reached the disk.
  Expected<void> sync_to_disk();

 private:
  static constexpr std::intptr_t kClosed = -1;
  explicit RegularFile(std::intptr_t handle) : handle_(handle) {}
  void close();
  std::intptr_t handle_ = kClosed;  // the backend's file descriptor or handle
};

}  // namespace drovanta
