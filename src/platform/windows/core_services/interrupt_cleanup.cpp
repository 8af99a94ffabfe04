#include "platform/interrupt_cleanup.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace drovanta {
namespace {

// The console's handler runs on a thread of its own at any moment, so the path lives in a fixed
// buffer and is only read while `armed` says it is whole.
std::array<wchar_t, 32768> removed_path{};
std::atomic<bool> armed{false};
std::once_flag handler_set;

BOOL WINAPI on_console_event(DWORD) {
  // Files are opened sharing deletion, so an open one goes when its last handle closes.
  if (armed.load()) DeleteFileW(removed_path.data());
  return FALSE;  // the next handler, in the end the system's, ends the process
}

}  // namespace

void remove_on_interrupt(const std::filesystem::path& path) {
  std::call_once(handler_set, [] { SetConsoleCtrlHandler(on_console_event, TRUE); });
  armed.store(false);
  const std::wstring& text = path.native();
  if (text.size() >= removed_path.size()) return;
  std::memcpy(removed_path.data(), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  armed.store(true);
}

void keep_on_interrupt() {
  armed.store(false);
}

}  // namespace drovanta
