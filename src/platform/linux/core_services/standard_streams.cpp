#include "platform/standard_streams.h"

#include <unistd.h>

#include <cerrno>

namespace drovanta {

// Plain write(2): no stdio buffer to lose at a fail-fast exit, and EPIPE/EBADF are simply
// ignored (SIGPIPE is ignored at start-up).
void write_standard_stream(bool error_stream, std::string_view text) {
  const int fd = error_stream ? STDERR_FILENO : STDOUT_FILENO;
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace drovanta
