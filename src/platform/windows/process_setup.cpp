#include <windows.h>

#include <initializer_list>

#include "platform/process_setup.h"

namespace drovanta {
namespace {

// A starter may leave a standard handle value that was never inherited. Such a number can be
// given to a file the launcher opens later, and diagnostics would then be written into it, so
// it is replaced with the null device. Absent (null) handles are left alone: writes skip them.
void replace_if_stale(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD flags = 0;
  if (GetConsoleMode(handle, &flags) || GetHandleInformation(handle, &flags)) return;
  HANDLE null_device =
      CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  SetStdHandle(which, null_device != INVALID_HANDLE_VALUE ? null_device : nullptr);
}

}  // namespace

void protect_standard_streams() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    replace_if_stale(which);
  }
}

}  // namespace drovanta
