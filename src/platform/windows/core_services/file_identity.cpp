#include <windows.h>

#include "platform/file_identity.h"
#include "platform/windows/wide_text.h"

namespace drovanta {
namespace {

// 100-nanosecond ticks since 1601 to nanoseconds since 1970: the ticks themselves would pass
// the range of a signed 64-bit count of nanoseconds.
constexpr std::int64_t kTicksTo1970 = 116'444'736'000'000'000;

std::int64_t nanoseconds(std::int64_t ticks) {
  return (ticks - kTicksTo1970) * 100;
}

std::int64_t ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

Expected<FileIdentity> identity_of(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) return fail("Is not a regular file");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    return fail(windows::system_error_text(GetLastError()));
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail("Is a directory");
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return fail(windows::system_error_text(GetLastError()));
  }
  FileIdentity identity;
  identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.modified_ns = nanoseconds(ticks(info.ftLastWriteTime));
  identity.changed_ns = nanoseconds(basic.ChangeTime.QuadPart);
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return identity;
}

}  // namespace

Expected<FileIdentity> file_identity(const std::filesystem::path& path) {
  // Opened for its attributes only, sharing everything: a game holding its files open does not
  // stop the look, and nothing is read.
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(windows::system_error_text(GetLastError()));
  auto identity = identity_of(file);
  CloseHandle(file);
  return identity;
}

}  // namespace drovanta
