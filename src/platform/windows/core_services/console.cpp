/*
 * Gives a program its arguments and standard output as UTF-8 on Windows. Output is converted to
 * UTF-16 for a console and passed on as raw bytes otherwise; both paths loop until all text is
 * taken or a write fails. The standard handles are looked up at each call, so those set by
 * attach_starter_console serve only the writes and terminal checks that come after it.
 */
#include <windows.h>
// After windows.h: the shell's declarations need its types.
#include <shellapi.h>

#include <algorithm>

#include "platform/console.h"
#include "platform/windows/wide_text.h"

namespace drovanta {
namespace {

HANDLE standard_handle(bool error_stream) {
  return GetStdHandle(error_stream ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  // GetConsoleMode fails for files and pipes, which makes it the test for a console.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A console takes UTF-16; through WriteFile it would read the UTF-8 bytes in its code page.
Expected<void> write_console(HANDLE console, std::string_view text) {
  std::wstring wide = windows::wide_from_utf8(text);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr)) {
      return fail(windows::system_error_text(GetLastError()));
    }
    if (written == 0) return fail("the write accepted no characters");
    rest.remove_prefix(written);
  }
  return {};
}

}  // namespace

// The C runtime's argv is in the ANSI code page, which cannot hold every file name.
std::vector<std::string> start_console_program(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(windows::utf8_from_wide(wide[i]));
  // The pointers and strings share one block, so a single free after copying releases them all.
  LocalFree(wide);
  return arguments;
}

// Each stream the starter did not redirect goes to its console.
void attach_starter_console() {
  const auto absent = [](HANDLE handle) {
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
  };
  // Both are read before attaching, so the choice rests on what the starter passed.
  const bool no_output = absent(standard_handle(false));
  const bool no_error = absent(standard_handle(true));
  if (!no_output && !no_error) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  if (no_output) SetStdHandle(STD_OUTPUT_HANDLE, console);
  // Both streams may share this handle, so it stays open.
  if (no_error) SetStdHandle(STD_ERROR_HANDLE, console);
}

bool is_terminal(bool error_stream) {
  return is_console(standard_handle(error_stream));
}

Expected<void> write_standard_output(std::string_view text) {
  HANDLE handle = standard_handle(false);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return fail("the program has no standard output");
  }
  if (is_console(handle)) return write_console(handle, text);
  while (!text.empty()) {
    // WriteFile takes a 32-bit length: 3 GiB of text needs at least three writes of 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), chunk, &written, nullptr)) {
      return fail(windows::system_error_text(GetLastError()));
    }
    // Without this check, a write that succeeds but takes nothing would repeat forever.
    if (written == 0) return fail("the write accepted no bytes");
    text.remove_prefix(written);
  }
  return {};
}

}  // namespace drovanta
