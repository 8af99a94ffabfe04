#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "platform/fatal.h"

namespace drovanta {
namespace {

// Each of these would change the exit code if it ran.
LONG WINAPI exit_from_filter(EXCEPTION_POINTERS*) {
  ExitProcess(41);
}
LONG WINAPI exit_from_vectored_handler(EXCEPTION_POINTERS*) {
  ExitProcess(42);
}
void exit_at_exit() {
  _exit(43);
}

void fail_with_handlers_in_place() {
  SetUnhandledExceptionFilter(&exit_from_filter);
  AddVectoredExceptionHandler(1, &exit_from_vectored_handler);
  std::atexit(&exit_at_exit);
  fatal("broken invariant: \xC3\xBC");
}

TEST(FatalEnd, WritesTheMessageAndFailsFastPastEveryHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // STATUS_STACK_BUFFER_OVERRUN: the status of every fail-fast end.
  EXPECT_EXIT(fail_with_handlers_in_place(),
              ::testing::ExitedWithCode(static_cast<int>(0xC0000409)),
              "broken invariant: \xC3\xBC");
}

}  // namespace
}  // namespace drovanta
