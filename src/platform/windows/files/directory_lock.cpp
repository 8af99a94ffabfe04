#include "platform/directory_lock.h"

#include <windows.h>

#include <string>
#include <system_error>
#include <utility>

#include "platform/windows/wide_text.h"

namespace drovanta {
namespace {

std::string system_error(DWORD code) {
  return windows::system_error_text(code);
}

// Windows cannot lock a directory handle, so the lock is a named semaphore of one unit whose
// name is the directory's identity (volume serial number and file index): every path that names
// the directory finds the same semaphore. A semaphore has no owning thread, so the lock may be
// released on any thread; the system destroys it with the last handle, so a crashed holder
// never leaves it behind.
Expected<std::wstring> lock_name(const std::filesystem::path& dir) {
  HANDLE handle = CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL known = GetFileInformationByHandle(handle, &info);
  DWORD error = GetLastError();
  CloseHandle(handle);
  if (!known) return fail(system_error(error));
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return fail(system_error(ERROR_DIRECTORY));
  return L"Local\\DrovantaInstallDirectory-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
         std::to_wstring((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
                         info.nFileIndexLow);
}

}  // namespace

Expected<std::optional<DirectoryLock>> DirectoryLock::try_lock(const std::filesystem::path& dir) {
  auto name = lock_name(dir);
  if (!name) return name.failure();
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, name->c_str());
  if (semaphore == nullptr) return fail(system_error(GetLastError()));
  if (WaitForSingleObject(semaphore, 0) != WAIT_OBJECT_0) {
    CloseHandle(semaphore);
    return std::optional<DirectoryLock>();
  }
  return std::optional<DirectoryLock>(DirectoryLock(reinterpret_cast<std::intptr_t>(semaphore)));
}

DirectoryLock::~DirectoryLock() {
  if (handle_ == -1) return;
  HANDLE semaphore = reinterpret_cast<HANDLE>(handle_);
  ReleaseSemaphore(semaphore, 1, nullptr);
  CloseHandle(semaphore);
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

}  // namespace drovanta
