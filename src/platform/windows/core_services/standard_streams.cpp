#include <windows.h>

#include <algorithm>

#include "platform/standard_streams.h"
#include "platform/windows/wide_text.h"

namespace drovanta {
namespace {

// A console takes UTF-16; through WriteFile it would read the UTF-8 bytes in its code page.
void write_console(HANDLE console, std::string_view text) {
  std::wstring wide = windows::wide_from_utf8(text);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    rest.remove_prefix(written);
  }
}

}  // namespace

// A program of the graphical subsystem has standard handles only when its starter redirected
// them; an absent or broken one is skipped, and every failure is ignored.
void write_standard_stream(bool error_stream, std::string_view text) {
  HANDLE handle = GetStdHandle(error_stream ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    write_console(handle, text);
    return;
  }
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace drovanta
