#pragma once

#include <windows.h>

#include <vector>

namespace drovanta::windows {

// Start-up information that hands a new process the launcher's standard handles and no other
// handle: duplicates made inheritable for this one start and named in the attribute list, so
// files the launcher has open at that moment never reach the child.
class InheritedStandardHandles {
 public:
  InheritedStandardHandles();
  ~InheritedStandardHandles();
  InheritedStandardHandles(const InheritedStandardHandles&) = delete;
  InheritedStandardHandles& operator=(const InheritedStandardHandles&) = delete;

  // For CreateProcessW: the start-up information, whether to inherit handles, the flags to add.
  STARTUPINFOW* startup_info() { return &info_.StartupInfo; }
  BOOL inherit() const { return handles_.empty() ? FALSE : TRUE; }
  DWORD creation_flags() const { return handles_.empty() ? 0 : EXTENDED_STARTUPINFO_PRESENT; }

 private:
  HANDLE duplicate_standard(DWORD which);

  STARTUPINFOEXW info_{};
  std::vector<HANDLE> handles_;
  std::vector<char> attribute_storage_;
};

}  // namespace drovanta::windows
