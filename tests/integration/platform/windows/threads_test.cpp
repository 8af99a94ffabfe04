/*
 * Checks that work handed to a thread with a chosen stack size runs there to its end before the
 * call returns, that a thread which cannot be created gives an error text, and that a thread can
 * lower its own priority.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <thread>

#include "platform/windows/wide_text.h"

namespace drovanta {
namespace {

TEST(RunOnThreadWithStack, RunsOnAnotherThreadWithTheReservedStackAndWaits) {
  constexpr std::size_t kStack = 8u << 20;
  const DWORD caller = GetCurrentThreadId();
  // Starts as the caller's id, so the comparison below also fails if the function never ran. These
  // plain locals need no lock because the call waits for the thread.
  DWORD runner = caller;
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  bool finished = false;

  auto ran = run_on_thread_with_stack(kStack, [&] {
    runner = GetCurrentThreadId();
    GetCurrentThreadStackLimits(&low, &high);
    finished = true;
  });

  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(finished);
  EXPECT_NE(runner, caller);
  // The limits span the whole reserved range, so for 8 MiB asked the result must lie from 8 up to
  // but not including 16 MiB.
  EXPECT_GE(high - low, kStack);
  EXPECT_LT(high - low, 2 * kStack) << "the size is the reserve, not a committed extra";
}

TEST(RunOnThreadWithStack, FailureIsTheSystemText) {
  bool ran_function = false;  // more than the whole address space
  auto ran = run_on_thread_with_stack(std::size_t{1} << 62, [&] { ran_function = true; });

  ASSERT_FALSE(ran);
  EXPECT_FALSE(ran.error().empty());
  EXPECT_FALSE(ran_function);
}

TEST(LowerCurrentThreadPriority, GivesBelowNormal) {
  int priority = THREAD_PRIORITY_NORMAL;
  // A thread of its own takes the change, so the test runner keeps its normal priority.
  std::thread([&] {
    lower_current_thread_priority();
    priority = GetThreadPriority(GetCurrentThread());
  }).join();
  EXPECT_EQ(priority, THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace
}  // namespace drovanta
