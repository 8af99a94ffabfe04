/*
 * Checks how the process ends on a fatal error and when std::terminate is reached. Each ending
 * runs in a death-test child that first registers an exit handler, so a normal exit would show as
 * code 43 instead of SIGABRT. The parameterized test feeds several causes through the terminate
 * route and matches the text each one leaves on stderr.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/fatal.h"

namespace drovanta {
namespace {

// Would change how the process ends if it ran.
void exit_at_exit() {
  _exit(43);
}

void fail_with_handler_in_place() {
  std::atexit(&exit_at_exit);
  fatal("broken invariant: \xC3\xBC");
}

TEST(FatalEnd, WritesTheMessageAndAbortsWithoutCleanUp) {
  // The threadsafe style runs the test binary again for the child, so it does not inherit a fork
  // of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fail_with_handler_in_place(), ::testing::KilledBySignal(SIGABRT),
              "broken invariant: \xC3\xBC");
}

// What reaches std::terminate, and what the end says about it.
struct TerminateCase {
  std::string label;
  void (*cause)();
  std::string says;
};

// An exception leaving a thread's function calls std::terminate in that thread, so join does not
// get to rethrow or return it.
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

void terminate_with_handler_in_place(void (*cause)()) {
  // Must come before the cause; it runs in the child, so the test process keeps its own terminate
  // handler.
  route_terminate_to_fail_fast();
  std::atexit(&exit_at_exit);
  cause();
}

TEST_P(TerminateEnd, EndsAsFatalDoesSayingWhatEscaped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(terminate_with_handler_in_place(GetParam().cause), ::testing::KilledBySignal(SIGABRT),
              GetParam().says);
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
