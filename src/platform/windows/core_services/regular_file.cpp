/*
 * Opens, reads and writes disk files through Win32 handles and turns away directories, devices and
 * pipes. The four opening functions share open_checked, which checks the path before the open and
 * the handle after it, and each wraps the result in a RegularFile. That object is the handle's
 * only owner: moving passes it on, and closing leaves the marker kClosed, which the input and
 * output methods test before they touch the system.
 */
#include <windows.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/file_io.h"
#include "platform/windows/wide_text.h"

namespace drovanta {
namespace {

std::string system_error(DWORD code) {
  return windows::system_error_text(code);
}

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Reserved device names (CON, NUL, COM1...) and pipes open as something other than a disk
// file; the type of the open handle tells.
Expected<void> check_handle(HANDLE file) {
  switch (GetFileType(file)) {
    case FILE_TYPE_DISK:
      return {};
    case FILE_TYPE_PIPE:
      return fail("Is a named pipe, not a regular file");
    case FILE_TYPE_CHAR:
      return fail("Is a device, not a regular file");
    default:
      return fail("Is not a regular file");
  }
}

// Every share mode: other handles may read, replace or delete the file while it is open, as
// on Linux.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Expected<std::intptr_t> open_checked(const std::filesystem::path& path, DWORD access,
                                     DWORD disposition, DWORD flags) {
  // A file about to be created may be absent, so the path is checked only if something is there.
  // With OPEN_EXISTING the check runs regardless and reports a missing file itself. It comes
  // before CreateFileW because CREATE_ALWAYS would already have emptied an existing file.
  if (disposition == OPEN_EXISTING || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (auto regular = regular_file_check(path); !regular) return regular.failure();
  }
  HANDLE file = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(system_error(GetLastError()));
  // Attributes do not reveal everything a path can open, so the handle is checked as well; it has
  // no owner yet and must be closed here on failure.
  if (auto regular = check_handle(file); !regular) {
    CloseHandle(file);
    return regular.failure();
  }
  return reinterpret_cast<std::intptr_t>(file);
}

}  // namespace

Expected<void> regular_file_check(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(system_error(GetLastError()));
  // CreateFileW would only report denied access for a directory; this text names the real reason.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(std::generic_category().message(EISDIR));
  if (attributes & FILE_ATTRIBUTE_DEVICE) return fail("Is a device, not a regular file");
  return {};
}

Expected<RegularFile> RegularFile::open_for_reading(const std::filesystem::path& path) {
  // The flag tunes the system's cache for reading from start to end; seeking still works.
  auto handle = open_checked(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!handle) return handle.failure();
  return RegularFile(*handle);
}

Expected<RegularFile> RegularFile::create_for_writing(const std::filesystem::path& path) {
  auto handle = open_checked(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (!handle) return handle.failure();
  return RegularFile(*handle);
}

Expected<RegularFile> RegularFile::open_for_appending(const std::filesystem::path& path,
                                                      std::uint64_t keep_bytes) {
  auto handle = open_checked(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!handle) return handle.failure();
  // From here on the object owns the handle, so each early return below closes it.
  RegularFile file(*handle);
  HANDLE native = as_handle(*handle);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(native, &size)) return fail(system_error(GetLastError()));
  // SetEndOfFile would lengthen a shorter file with undefined content. The test also rejects
  // values too large for the signed cast below, as no file size reaches them.
  if (static_cast<std::uint64_t>(size.QuadPart) < keep_bytes) {
    return fail("the file is shorter than the bytes to keep");
  }
  LARGE_INTEGER keep{};
  keep.QuadPart = static_cast<LONGLONG>(keep_bytes);
  // Keeping 100 bytes of a 250-byte file moves the pointer to 100 and cuts there, so the next
  // write lands right after the kept bytes.
  if (!SetFilePointerEx(native, keep, nullptr, FILE_BEGIN) || !SetEndOfFile(native)) {
    return fail(system_error(GetLastError()));
  }
  return file;
}

Expected<RegularFile> RegularFile::create_new(const std::filesystem::path& path) {
  // CREATE_NEW fails if the file exists, and the system does that test and the creation in one
  // step.
  auto handle = open_checked(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (!handle) return handle.failure();
  return RegularFile(*handle);
}

RegularFile::~RegularFile() {
  close();
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Without this test a self-move would close the handle it is meant to keep.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

void RegularFile::close() {
  if (handle_ != kClosed) CloseHandle(as_handle(handle_));
  // Resetting the marker makes a second call, or the destructor after close, do nothing.
  handle_ = kClosed;
}

Expected<std::size_t> RegularFile::read(char* buffer, std::size_t size) {
  if (handle_ == kClosed) return fail(system_error(ERROR_INVALID_HANDLE));
  // ReadFile counts in 32 bits, so one call may return less than size; zero bytes signal the end
  // of the file.
  DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
  DWORD got = 0;
  if (!ReadFile(as_handle(handle_), buffer, wanted, &got, nullptr)) {
    return fail(system_error(GetLastError()));
  }
  return static_cast<std::size_t>(got);
}

Expected<void> RegularFile::seek(std::uint64_t offset) {
  if (handle_ == kClosed) return fail(system_error(ERROR_INVALID_HANDLE));
  // A larger offset would turn negative in the signed cast.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
    return fail(system_error(ERROR_NEGATIVE_SEEK));
  }
  LARGE_INTEGER distance{};
  distance.QuadPart = static_cast<LONGLONG>(offset);
  // The position may lie past the end of the file; the file grows only when something is written
  // there.
  if (!SetFilePointerEx(as_handle(handle_), distance, nullptr, FILE_BEGIN)) {
    return fail(system_error(GetLastError()));
  }
  return {};
}

Expected<void> RegularFile::reserve(std::uint64_t bytes) {
  if (handle_ == kClosed) return fail(system_error(ERROR_INVALID_HANDLE));
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
    return fail(system_error(ERROR_DISK_FULL));
  }
  // This sets aside disk space without moving the end of the file, provided bytes is not below the
  // current size: a smaller allocation cuts the file.
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes);
  if (!SetFileInformationByHandle(as_handle(handle_), FileAllocationInfo, &allocation,
                                  sizeof(allocation))) {
    return fail(system_error(GetLastError()));
  }
  return {};
}

Expected<void> RegularFile::sync_to_disk() {
  if (handle_ == kClosed) return fail(system_error(ERROR_INVALID_HANDLE));
  // Flushing needs a handle with write access, so it fails on a file from open_for_reading.
  if (!FlushFileBuffers(as_handle(handle_))) return fail(system_error(GetLastError()));
  return {};
}

Expected<void> RegularFile::write_all(std::string_view data) {
  if (handle_ == kClosed) return fail(system_error(ERROR_INVALID_HANDLE));
  // WriteFile may take fewer bytes than offered, so the loop goes on from what it accepted. An
  // error midway leaves the earlier pieces in the file.
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(as_handle(handle_), data.data(), chunk, &written, nullptr)) {
      return fail(system_error(GetLastError()));
    }
    // Success with no progress would otherwise repeat forever.
    if (written == 0) return fail("the write accepted no bytes");
    data.remove_prefix(written);
  }
  return {};
}

}  // namespace drovanta
