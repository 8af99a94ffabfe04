#include "platform/interrupt_cleanup.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace drovanta {
namespace {

// The handler may run on any thread at any moment, so the path lives in a fixed buffer and is
// only read while `armed` says it is whole.
std::array<char, 4096> removed_path{};
std::atomic<bool> armed{false};
std::once_flag handlers_set;

extern "C" void on_interrupt(int signal) {
  if (armed.load()) ::unlink(removed_path.data());
  // Ends the process by the same signal once the handler returns, for the exit status to say so.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void set_handlers() {
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

void remove_on_interrupt(const std::filesystem::path& path) {
  std::call_once(handlers_set, set_handlers);
  armed.store(false);
  const std::string& text = path.native();
  if (text.size() >= removed_path.size()) return;
  std::memcpy(removed_path.data(), text.c_str(), text.size() + 1);
  armed.store(true);
}

void keep_on_interrupt() {
  armed.store(false);
}

}  // namespace drovanta
