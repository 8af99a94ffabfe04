#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/fatal.h"

namespace drovanta {
namespace {

// STATUS_STACK_BUFFER_OVERRUN: the status of every fail-fast end.
const int kFailFastStatus = static_cast<int>(0xC0000409);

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
  EXPECT_EXIT(fail_with_handlers_in_place(), ::testing::ExitedWithCode(kFailFastStatus),
              "broken invariant: \xC3\xBC");
}

// What reaches std::terminate, and what the end says about it.
struct TerminateCase {
  std::string label;
  void (*cause)();
  std::string says;
};

void throw_from_thread() {
  std::thread([] { throw std::runtime_error("broken invariant: \xC3\xBC"); }).join();
}
void throw_other_type_from_thread() {
  std::thread([] { throw 42; }).join();
}
void call_terminate() {
  std::terminate();
}

void PrintTo(const TerminateCase& c, std::ostream* out) {
  *out << c.label;
}

class TerminateEnd : public ::testing::TestWithParam<TerminateCase> {};

// A C++ exception travels as a system exception, so a vectored handler would see the throw
// itself: only the handlers that see an end are in place.
void terminate_with_handlers_in_place(void (*cause)()) {
  route_terminate_to_fail_fast();
  SetUnhandledExceptionFilter(&exit_from_filter);
  std::atexit(&exit_at_exit);
  cause();
}

// msvcrt's abort would show its runtime box and exit with 3.
TEST_P(TerminateEnd, FailsFastAsFatalDoesSayingWhatEscaped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(terminate_with_handlers_in_place(GetParam().cause),
              ::testing::ExitedWithCode(kFailFastStatus), GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, TerminateEnd,
    ::testing::Values(TerminateCase{"ExceptionEscapingAThread", &throw_from_thread,
                                    "uncaught exception: broken invariant: \xC3\xBC"},
                      TerminateCase{"OtherTypeEscapingAThread", &throw_other_type_from_thread,
                                    "uncaught exception of a type not derived from std::exception"},
                      TerminateCase{"TerminateCalled", &call_terminate,
                                    "std::terminate was called with no exception in flight"}),
    [](const auto& test) { return test.param.label; });

}  // namespace
}  // namespace drovanta
