#include "common/diag.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace drovanta::diag {
namespace {

std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

Capture& capture() {
  static Capture current;
  return current;
}

// Plain write(2): no stdio buffer to lose at a fail-fast exit, and EPIPE/EBADF are simply
// ignored (SIGPIPE is ignored at start-up).
void write_all(int fd, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

void emit(Stream stream, std::string_view line) {
  std::lock_guard guard(lock());
  if (capture()) {
    capture()(stream, line);
    return;
  }
  std::string text(line);
  text.push_back('\n');
  write_all(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO, text);
}

}  // namespace

void out(std::string_view line) {
  emit(Stream::Out, line);
}
void err(std::string_view line) {
  emit(Stream::Err, line);
}

void set_capture(Capture c) {
  std::lock_guard guard(lock());
  capture() = std::move(c);
}

}  // namespace drovanta::diag
