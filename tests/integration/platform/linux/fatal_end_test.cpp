#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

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
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fail_with_handler_in_place(), ::testing::KilledBySignal(SIGABRT),
              "broken invariant: \xC3\xBC");
}

}  // namespace
}  // namespace drovanta
