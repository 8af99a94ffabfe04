/*
 * Linux side of the console services, built directly on POSIX calls.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace drovanta {

std::vector<std::string> start_console_program(int argc, char** argv) {
  // With the signal ignored, writing to a closed pipe returns EPIPE, which write_standard_output
  // can report.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

void attach_starter_console() {}

bool is_terminal(bool error_stream) {
  return ::isatty(error_stream ? STDERR_FILENO : STDOUT_FILENO) == 1;
}

Expected<void> write_standard_output(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(std::generic_category().message(errno));
    // Trying again after zero bytes could loop for ever.
    if (written == 0) return fail("the write accepted no bytes");
    // A write may take only part of the text; the next round sends the rest.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace drovanta
