#include "platform/directory_lock.h"

#include <windows.h>

#include <sddl.h>

#include <string>
#include <system_error>
#include <utility>

#include "platform/windows/directory_lock_name.h"
#include "platform/windows/wide_text.h"

namespace drovanta {
namespace {

std::string system_error(DWORD code) {
  return windows::system_error_text(code);
}

// What a launcher needs of the lock object: wait on it and release it.
constexpr DWORD kLockAccess = SYNCHRONIZE | SEMAPHORE_MODIFY_STATE;

// Full control for the system and administrators; waiting and releasing for every signed-in
// user, so a launcher of another user can still tell that the directory is held and take it
// once it is free. By default only its creator could open the object.
constexpr const wchar_t* kLockSecurity = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100002;;;AU)";

class LocalMemory {
 public:
  LocalMemory() = default;
  ~LocalMemory() { LocalFree(memory_); }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;
  void** put() { return &memory_; }
  void* get() const { return memory_; }

 private:
  void* memory_ = nullptr;
};

enum class Outcome { Created, HeldElsewhere, Refused };

struct LockObject {
  Outcome outcome;
  HANDLE handle = nullptr;
  DWORD error = ERROR_SUCCESS;
};

// Creates the semaphore of one unit, or opens the one that exists.
LockObject create_lock_object(const std::wstring& name) {
  LocalMemory descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockSecurity, SDDL_REVISION_1,
                                                            descriptor.put(), nullptr)) {
    return {Outcome::Refused, nullptr, GetLastError()};
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  HANDLE semaphore = CreateSemaphoreExW(&attributes, 1, 1, name.c_str(), 0, kLockAccess);
  if (semaphore != nullptr) return {Outcome::Created, semaphore};
  const DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED) return {Outcome::Refused, nullptr, error};
  // Denied: either the object exists and its creator keeps us out (then someone holds the
  // directory, since the object lives only while a launcher has it open), or this namespace
  // refuses us new objects.
  HANDLE existing = OpenSemaphoreW(SYNCHRONIZE, FALSE, name.c_str());
  const DWORD open_error = GetLastError();
  if (existing != nullptr) {
    CloseHandle(existing);
    return {Outcome::HeldElsewhere};
  }
  if (open_error == ERROR_ACCESS_DENIED) return {Outcome::HeldElsewhere};
  return {Outcome::Refused, nullptr, error};
}

}  // namespace

namespace windows {

// Windows cannot lock a directory handle, and holding the directory open without sharing would
// also keep Explorer and a game started there out of it; so the lock is a named semaphore.
Expected<std::wstring> directory_lock_name(const std::filesystem::path& dir) {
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
  return L"DrovantaInstallDirectory-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
         std::to_wstring((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
                         info.nFileIndexLow);
}

}  // namespace windows

// A semaphore has no owning thread, so the lock may be released on any thread; the system
// destroys it with the last handle, so a crashed holder never leaves it behind.
Expected<std::optional<DirectoryLock>> DirectoryLock::try_lock(const std::filesystem::path& dir) {
  auto name = windows::directory_lock_name(dir);
  if (!name) return name.failure();
  LockObject lock = create_lock_object(windows::kMachineLockNamespace + *name);
  if (lock.outcome == Outcome::Refused) {
    // Where the machine-wide namespace is closed to this process (a restricted token), the
    // lock still holds within the session.
    lock = create_lock_object(windows::kSessionLockNamespace + *name);
  }
  if (lock.outcome == Outcome::HeldElsewhere) return std::optional<DirectoryLock>();
  if (lock.outcome == Outcome::Refused) return fail(system_error(lock.error));
  if (WaitForSingleObject(lock.handle, 0) != WAIT_OBJECT_0) {
    CloseHandle(lock.handle);
    return std::optional<DirectoryLock>();
  }
  return std::optional<DirectoryLock>(DirectoryLock(reinterpret_cast<std::intptr_t>(lock.handle)));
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
