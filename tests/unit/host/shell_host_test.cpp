/*
 * Drives a ShellHost from both ends: text messages go in through receive(), and what the host
 * posts back is parsed and kept in to_page_. The test plays the loops the host relies on.
 * Functions posted to the UI thread wait in a queue until wait_and_run(), and timers wait in
 * timers_ until fire_timers(), so a test can look at the state before and after a loop turn. The
 * fixture's constructor grants the operations and starts the host, so a test can send its first
 * message at once.
 */
#include "host/shell_host.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/app_context.h"
#include "host/dispatcher.h"
#include "support/capture_diag.h"
#include "support/fake_services.h"

namespace drovanta {
namespace {

using std::chrono::milliseconds;

struct FakeWindow : WindowControl {
  int minimized = 0;
  void minimize() override { ++minimized; }
  void close() override {}
  void start_dragging() override {}
  void toggle_maximize() override {}
  WindowState state() override { return {}; }
};

// A UI thread the test drives: posts queue up until the test runs them, and the test can wait
// for a post made by a task thread.
struct WaitableUi : UiThread {
  // Guards `queue`, which a task thread fills while the test's thread empties it.
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> queue;
  void post(std::function<void()> function) override {
    std::lock_guard guard(mutex);
    queue.push_back(std::move(function));
    posted.notify_all();
  }
  // Waits until something was posted, then runs everything posted so far.
  void wait_and_run() {
    // The batch is swapped out under the lock and run after the lock is released. A function may
    // therefore call post() again without a deadlock; what it adds waits for the next call.
    std::deque<std::function<void()>> batch;
    {
      std::unique_lock lock(mutex);
      // The predicate covers both a post made before the wait began and a wakeup without a post.
      // With no post at all this blocks for good.
      posted.wait(lock, [this] { return !queue.empty(); });
      batch.swap(queue);
    }
    for (auto& function : batch) function();
  }
};

// Set on the threads the platform's hook started.
thread_local bool started_by_platform_hook = false;

class ShellHostTest : public ::testing::Test {
 protected:
  ShellHostTest() {
    context_.granted_operations = granted_shell_operations();
    // The member initializers have all run by now, so the host gets a finished dispatcher even
    // though that is declared after it.
    host_.start(context_, dispatcher_, window_);
  }

  static CommandTable make_table() {
    CommandTable table;
    table.add("echo", Runs::Sync, [](const CommandArgs& args, Services&) -> Expected<Json> {
      auto value = args.get("x");
      if (!value) return value.failure();
      return **value;
    });
    table.add("where", Runs::Async, [](const CommandArgs&, Services&) -> Expected<Json> {
      // The flag is thread_local, so it reads true only on a thread where the hook itself has run.
      return Json(started_by_platform_hook ? "task thread" : "elsewhere");
    });
    return table;
  }

  // Runs the UI timers the host asked for so far, as the shell's loop would once they are due.
  void fire_timers() {
    // The list is moved out first, so a timer function that asks for another timer adds it to
    // timers_ and not to the list being walked. The new one runs at the next call. clear() makes
    // the moved-from vector empty for certain.
    auto due = std::move(timers_);
    timers_.clear();
    for (auto& function : due) function();
  }

  static Json answer(long long id, Json value) {
    return Json{{"id", id}, {"ok", true}, {"value", std::move(value)}};
  }

  testing::CaptureDiag diag_;
  testing::FakeServices fakes_;
  WaitableUi ui_;
  FakeWindow window_;
  AppContext context_{{}, {}, {}, AssetTable({})};
  // This and to_page_ are filled by the lambdas given to host_, so they are declared before it and
  // destroyed after it.
  std::vector<std::function<void()>> timers_;
  std::vector<Json> to_page_;
  ShellHost host_{{fakes_.paths, fakes_.dialogs, fakes_.links, fakes_.processes, ui_,
                   [] { started_by_platform_hook = true; }},
                  [this](milliseconds, std::function<void()> function) {
                    timers_.push_back(std::move(function));
                  },
                  [this](const std::string& json) { to_page_.push_back(Json::parse(json)); }};
  // Has to follow host_, whose services it is built with.
  Dispatcher dispatcher_{make_table(), host_.services()};
};

TEST_F(ShellHostTest, PageCallsReachTheCommandsAndTheWindowAndAreAnsweredThroughThePost) {
  // The number before the colon is the call's id, which comes back as "id" in the answer.
  host_.receive(R"(1:{"kind":"invoke","command":"echo","args":{"x":"hello"}})");
  host_.receive(R"(2:{"kind":"shell","op":"window.minimize"})");
  host_.receive(R"(3:{"kind":"shell","op":"fs.read_text_file"})");
  EXPECT_EQ(window_.minimized, 1);
  EXPECT_EQ(to_page_, (std::vector<Json>{
                          answer(1, "hello"),
                          answer(2, nullptr),
                          Json{{"id", 3},
                               {"ok", false},
                               {"error",
                                "shell operation fs.read_text_file is not allowed for "
                                "window main"}},
                      }));
  // Starting the host in the fixture printed this line; the three calls, the refused one included,
  // add nothing to it.
  EXPECT_EQ(diag_.out(), std::vector<std::string>{startup_line(context_.identity)});
}

TEST_F(ShellHostTest, EventsFromAnyThreadReachThePageInOneMessageWhenTheTimerFires) {
  std::thread task([this] {
    host_.services().events.emit("download-progress", Json{{"n", 1}});
    host_.services().events.emit("download-progress", Json{{"n", 2}});
  });
  // timers_ and to_page_ have no lock. Joining the thread before reading them makes its changes
  // visible here.
  task.join();
  EXPECT_TRUE(to_page_.empty());
  // Two events ask for only one timer, so both travel in the single message checked below.
  ASSERT_EQ(timers_.size(), 1u);
  fire_timers();
  EXPECT_EQ(to_page_,
            std::vector<Json>{Json::parse(
                R"({"events":[["download-progress",{"n":1}],["download-progress",{"n":2}]]})")});

  // The page's own events travel the same way, ahead of the answer to the call that sent them.
  to_page_.clear();
  // No fire_timers() is needed this time: both messages are there as soon as receive() returns.
  host_.receive(R"(4:{"kind":"shell","op":"event.emit","args":{"event":"ping","payload":7}})");
  EXPECT_EQ(to_page_,
            (std::vector<Json>{Json::parse(R"({"events":[["ping",7]]})"), answer(4, nullptr)}));
}

TEST_F(ShellHostTest, AnAsynchronousCommandRunsOnATaskThreadAndIsAnsweredFromTheUiThread) {
  host_.receive(R"(5:{"kind":"invoke","command":"where"})");
  // The answer is posted by the task thread, so the test blocks until it arrives and then runs it
  // here, as the UI thread.
  ui_.wait_and_run();
  EXPECT_EQ(to_page_, std::vector<Json>{answer(5, "task thread")});
  // The hook must not have run on the test's own thread, or "task thread" above would prove
  // nothing.
  EXPECT_FALSE(started_by_platform_hook);
}

}  // namespace
}  // namespace drovanta
