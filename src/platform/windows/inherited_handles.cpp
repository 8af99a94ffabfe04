/*
 * Prepares startup information that lets a child process inherit copies of this process's standard
 * handles and no others. The constructor duplicates them and names the copies in an attribute
 * list; the destructor frees both, so the object must outlive the process creation that uses it.
 */
#include "platform/windows/inherited_handles.h"

namespace drovanta::windows {

HANDLE InheritedStandardHandles::duplicate_standard(DWORD which) {
  HANDLE original = GetStdHandle(which);
  if (original == nullptr || original == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  // TRUE makes the copy inheritable and leaves the original's own setting alone.
  if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  handles_.push_back(copy);
  return copy;
}

InheritedStandardHandles::InheritedStandardHandles() {
  info_.StartupInfo.cb = sizeof info_.StartupInfo;
  HANDLE input = duplicate_standard(STD_INPUT_HANDLE);
  HANDLE output = duplicate_standard(STD_OUTPUT_HANDLE);
  HANDLE error = duplicate_standard(STD_ERROR_HANDLE);
  if (handles_.empty()) return;  // nothing to hand on: the child inherits nothing

  SIZE_T size = 0;
  // This first call is expected to fail; it only reports the storage needed.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  attribute_storage_.resize(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage_.data());
  bool listed = false;
  if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    // The list keeps a pointer to the array, so handles_ must not change while the list is in use.
    listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr);
    if (!listed) DeleteProcThreadAttributeList(list);
  }
  if (!listed) {
    // Without the list every inheritable handle would go along: hand on none instead.
    for (HANDLE handle : handles_) CloseHandle(handle);
    handles_.clear();
    return;
  }
  // The larger size tells the system that the attribute list follows.
  info_.StartupInfo.cb = sizeof info_;
  info_.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  // A standard handle that was absent is passed as null.
  info_.StartupInfo.hStdInput = input;
  info_.StartupInfo.hStdOutput = output;
  info_.StartupInfo.hStdError = error;
  info_.lpAttributeList = list;
}

InheritedStandardHandles::~InheritedStandardHandles() {
  if (info_.lpAttributeList != nullptr) DeleteProcThreadAttributeList(info_.lpAttributeList);
  for (HANDLE handle : handles_) CloseHandle(handle);
}

}  // namespace drovanta::windows
