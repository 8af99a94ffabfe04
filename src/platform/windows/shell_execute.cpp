#include "platform/windows/shell_execute.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/windows/com_apartment.h"
#include "platform/windows/wide_text.h"

namespace drovanta::windows {

Expected<void> shell_execute(const std::wstring& target,
                             const std::optional<std::wstring>& directory) {
  // Handlers may be COM objects; the shell wants an apartment, as on its own threads.
  ComApartment apartment;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the calling task's thread may end right after. NO_UI: the caller reports the error.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpFile = target.c_str();
  info.lpDirectory = directory ? directory->c_str() : nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  return fail(system_error_text(GetLastError()));
}

}  // namespace drovanta::windows
