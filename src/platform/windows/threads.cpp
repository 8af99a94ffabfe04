#include <windows.h>

#include "platform/threads.h"
#include "platform/windows/wide_text.h"

namespace drovanta {
namespace {

DWORD WINAPI run_function(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return 0;
}

}  // namespace

Expected<void> run_on_thread_with_stack(std::size_t stack_bytes,
                                        const std::function<void()>& function) {
  // Without the flag the size would be the committed size, not the reserve.
  HANDLE thread = CreateThread(nullptr, stack_bytes, &run_function,
                               const_cast<std::function<void()>*>(&function),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return fail(windows::system_error_text(GetLastError()));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

void lower_current_thread_priority() {
  // Below normal only yields the processor to the window. Background mode would also drop the
  // thread's disk and memory priority to very low, starving downloads and checks behind any
  // other program that reads the disk.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace drovanta
