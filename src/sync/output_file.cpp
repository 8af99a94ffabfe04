#include "sync/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "sync/regular_file.h"

namespace drovanta {
namespace {

std::string os_error(int code) {
  return std::generic_category().message(code);
}

}  // namespace

Expected<OutputFile> OutputFile::create(const std::filesystem::path& path) {
  // Only a regular file is written: a FIFO would block the transfer, and a device or socket
  // would swallow the game's data.
  std::error_code ignored;
  if (std::filesystem::exists(path, ignored)) {
    if (auto regular = regular_file_check(path); !regular) return regular.failure();
  }
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return fail(os_error(errno));
  OutputFile file(fd);
  // The path may have been swapped between the check and the open.
  if (auto regular = regular_file_check(fd); !regular) return regular.failure();
  return file;
}

OutputFile::~OutputFile() {
  close();
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void OutputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Expected<void> OutputFile::write_all(std::string_view data) {
  if (fd_ < 0) return fail(os_error(EBADF));
  while (!data.empty()) {
    ssize_t written = ::write(fd_, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (written == 0) return fail("the write accepted no bytes");
    data.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace drovanta
