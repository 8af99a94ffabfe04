/*
 * Finds the running program's path and id, waits for another process to end, and names the
 * platform for releases.
 */
#include "platform/own_process.h"

#include <windows.h>

#include <string>

namespace drovanta {

Expected<std::filesystem::path> own_executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return fail("GetModuleFileNameW failed with error " + std::to_string(GetLastError()));
    // A truncated path reports the full buffer size, so only a shorter length proves it whole;
    // otherwise the buffer grows from 260 to 520 and on.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

std::uint64_t own_process_id() {
  return GetCurrentProcessId();
}

bool wait_for_process_end(std::uint64_t process_id, std::chrono::milliseconds limit) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process_id));
  // Other errors, such as denied access, give false because the process may still run.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  const DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(limit.count()));
  CloseHandle(process);
  return waited == WAIT_OBJECT_0;
}

std::string_view release_system_name() {
  return "windows";
}

}  // namespace drovanta
