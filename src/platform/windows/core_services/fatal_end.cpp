#include <windows.h>

#include "platform/fatal.h"

namespace drovanta {

// What __fastfail(FAST_FAIL_FATAL_APP_EXIT) compiles to: the kernel ends the process with
// STATUS_STACK_BUFFER_OVERRUN (0xC0000409) without running any exception handler, and Windows
// Error Reporting records it. msvcrt's abort() would show a runtime-error box instead and exit
// with 3 while the other threads go on.
void end_process_fail_fast() {
  __asm__ __volatile__("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  __builtin_unreachable();
}

}  // namespace drovanta
