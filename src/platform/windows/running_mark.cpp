#include "platform/windows/running_mark.h"

#include <windows.h>

#include "common/app_identifier.h"
#include "platform/windows/wide_text.h"

namespace drovanta::windows {

std::wstring running_mark_name() {
  return L"Local\\" + wide_from_utf8(std::string(kApplicationIdentifier)) + L".running";
}

Expected<void> mark_launcher_running() {
  // Never closed: the handle lives as long as the process.
  HANDLE mark = CreateMutexW(nullptr, FALSE, running_mark_name().c_str());
  if (mark == nullptr) return fail(system_error_text(GetLastError()));
  return {};
}

}  // namespace drovanta::windows
