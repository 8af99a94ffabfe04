#pragma once

#include <filesystem>
#include <string_view>

#include "common/expected.h"

namespace drovanta {

// A file written straight at its final path, closed when the object goes away. Other handles
// may read or delete it while it is open.
class OutputFile {
 public:
  OutputFile() = default;
  // Creates the file, or empties it when it exists. The error is the operating system's, or
  // says what the path is when it is not a regular file.
  static Expected<OutputFile> create(const std::filesystem::path& path);

  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Appends every byte of the data, retrying interrupted and partial writes; no buffering.
  Expected<void> write_all(std::string_view data);

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  void close();
  int fd_ = -1;
};

}  // namespace drovanta
