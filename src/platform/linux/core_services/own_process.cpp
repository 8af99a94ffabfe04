#include "platform/own_process.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

namespace drovanta {

Expected<std::filesystem::path> own_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path;
}

std::uint64_t own_process_id() {
  return static_cast<std::uint64_t>(getpid());
}

bool wait_for_process_end(std::uint64_t process_id, std::chrono::milliseconds limit) {
  const auto pid = static_cast<pid_t>(process_id);
  // A pidfd becomes readable when the process ends, zombie or not; kill(pid, 0) would still
  // find a zombie that its parent has not reaped yet.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd watch{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&watch, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  close(fd);
  return ready > 0;
}

std::string_view release_system_name() {
  return "linux";
}

}  // namespace drovanta
