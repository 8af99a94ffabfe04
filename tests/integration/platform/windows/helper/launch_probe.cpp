// A stand-in for the game client and its setup tool in the launch tests. Started, it reports what
// it was started with to "<its own path>.report" (UTF-8, one "key=value" line each) and exits.
// The report is written under another name first and then renamed, so a reader never sees half.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring module_path() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring current_directory() {
  std::wstring path(32768, L'\0');
  path.resize(GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data()));
  return path;
}

// Whether the handle value named by DROVANTA_PROBE_HANDLE is open in this process.
std::string probed_handle() {
  wchar_t value[32] = {};
  if (GetEnvironmentVariableW(L"DROVANTA_PROBE_HANDLE", value, 32) == 0) return "none";
  auto handle =
      reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(value, nullptr, 10)));
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) ? "open" : "closed";
}

bool write_all(HANDLE file, const std::string& text) {
  DWORD written = 0;
  return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

}  // namespace

int main() {
  // Something on standard output, for the test that checks the handle reaches the child.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) write_all(out, "probe output\n");

  const std::wstring self = module_path();
  const std::string report =
      "module=" + utf8(self) + "\n" + "directory=" + utf8(current_directory()) + "\n" +
      "command_line=" + utf8(GetCommandLineW()) + "\n" +
      "pid=" + std::to_string(GetCurrentProcessId()) + "\n" + "handle=" + probed_handle() + "\n";
  const std::wstring partial = self + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const bool written = write_all(file, report);
  CloseHandle(file);
  if (!written) return 1;
  return MoveFileExW(partial.c_str(), (self + L".report").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0
                                                                                              : 1;
}
