/*
 * Checks that functions given to Win32UiThread from several threads run in order on the thread
 * that opened it. The tests pump the messages themselves: functions are posted, then run while the
 * loop handles messages, and run_message_loop returns once one of them has called PostQuitMessage.
 * Results are therefore read after the loop, on the same thread.
 */
#include "shell/webview2/win32_ui_thread.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace drovanta::webview2_shell {
namespace {

// Runs this thread's message loop until something posts the quit message.
void run_message_loop() {
  // GetMessageW gives 0 for the quit message and -1 on an error, so the test for > 0 ends the loop
  // in both cases.
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

// Handles whatever is queued for this thread now, without waiting.
void handle_pending_messages() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

TEST(Win32UiThreadTest, PostedFunctionsRunOnTheUiThreadInOrder) {
  Win32UiThread ui;
  ASSERT_TRUE(ui.open());
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  for (int n = 0; n < 5; ++n) {
    // n is copied because the function runs after the for loop has ended.
    ui.post([&, n] {
      ran.push_back(n);
      threads.push_back(std::this_thread::get_id());
    });
  }
  // What a posted function posts runs after everything posted before it.
  ui.post([&] {
    // Posted while the outer function is still running, so 99 follows 5 although this call stands
    // before push_back(5).
    ui.post([&] {
      ran.push_back(99);
      PostQuitMessage(0);
    });
    ran.push_back(5);
  });
  EXPECT_TRUE(ran.empty());  // nothing runs before the message loop does
  run_message_loop();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 99}));
  EXPECT_EQ(threads, std::vector<std::thread::id>(5, std::this_thread::get_id()));
}

TEST(Win32UiThreadTest, PostsFromSeveralThreadsKeepEachThreadsOrder) {
  Win32UiThread ui;
  ASSERT_TRUE(ui.open());
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::vector<int>> ran(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&ui, &ran, t] {
      // The functions run on the one thread that pumps messages, so ran needs no lock despite four
      // posters.
      for (int n = 0; n < kEach; ++n) ui.post([&ran, t, n] { ran[t].push_back(n); });
    });
  }
  for (auto& poster : posters) poster.join();
  // Posted after the joins, so it stands behind all 4 * 500 = 2000 functions and cannot end the
  // loop early.
  ui.post([] { PostQuitMessage(0); });
  run_message_loop();
  std::vector<int> expected(kEach);
  for (int n = 0; n < kEach; ++n) expected[n] = n;
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ran[t], expected) << "thread " << t;
}

TEST(Win32UiThreadTest, PostsBeforeOpenRunOnceItIsOpen) {
  Win32UiThread ui;
  std::vector<int> ran;
  ui.post([&] { ran.push_back(1); });
  ui.post([&] {
    ran.push_back(2);
    PostQuitMessage(0);
  });
  ASSERT_TRUE(ui.open());
  run_message_loop();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(Win32UiThreadTest, ADelayedFunctionRunsOnTheUiThread) {
  Win32UiThread ui;
  ASSERT_TRUE(ui.open());
  std::thread::id ran_on;
  std::thread poster([&] {
    ui.post_after(std::chrono::milliseconds(5), [&] {
      ran_on = std::this_thread::get_id();
      PostQuitMessage(0);
    });
  });
  // The poster has ended before the loop starts, so the delayed function cannot depend on that
  // thread.
  poster.join();
  run_message_loop();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Win32UiThreadTest, PostsAfterCloseAreDroppedSafely) {
  Win32UiThread ui;
  ASSERT_TRUE(ui.open());
  bool ran = false;
  ui.post([&] { ran = true; });  // queued but never handled: closing drops it
  ui.close();
  ui.post([&] { ran = true; });
  ui.post_after(std::chrono::milliseconds(1), [&] { ran = true; });
  handle_pending_messages();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace drovanta::webview2_shell
