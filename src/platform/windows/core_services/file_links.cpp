#include <windows.h>

#include <string>

#include "platform/file_links.h"
#include "platform/windows/wide_text.h"

namespace drovanta {

Expected<bool> is_link(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return fail(windows::system_error_text(GetLastError()));
  }
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The system resolves symbolic links and junctions when it opens the path; the open handle then
// names the final object. Folders open only with backup semantics.
Expected<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(windows::system_error_text(GetLastError()));
  std::wstring resolved(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      const DWORD error = GetLastError();
      CloseHandle(handle);
      return fail(windows::system_error_text(error));
    }
    if (length < resolved.size()) {
      resolved.resize(length);
      break;
    }
    resolved.resize(length);  // the size needed, with its terminating NUL
  }
  CloseHandle(handle);
  return std::filesystem::path(resolved);
}

}  // namespace drovanta
