/*
 * Shows real message boxes and folder pickers and answers them from the outside, as a user would.
 * A call that blocks until its dialog closes needs a second thread: either an Answerer finds the
 * dialog by its title and presses a button, or the call itself moves to a thread while the test
 * looks on. Each dialog is found by title alone, so titles must differ between dialogs that could
 * be open together. Waits for a dialog to appear are bounded by the fixtures' patience, so one
 * that never shows becomes a test failure.
 */
#include "shell/webview2/windows_dialogs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "integration/platform/windows/windows_fixtures.h"
#include "platform/windows/wide_text.h"

namespace drovanta::windows {
namespace {

// A UI thread stand-in: runs posted functions, in order, on its own thread.
class WorkerUi : public UiThread {
 public:
  WorkerUi() : thread_([this] { run(); }) {}
  // An empty function is the stop mark. It queues behind earlier work, so everything posted before
  // it still runs, and join() waits for that.
  ~WorkerUi() override {
    post(nullptr);
    thread_.join();
  }
  void post(std::function<void()> function) override {
    std::lock_guard guard(mutex_);
    queue_.push_back(std::move(function));
    ready_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> next;
      {
        std::unique_lock lock(mutex_);
        // The predicate covers both a wakeup without cause and a function posted before the wait
        // began.
        ready_.wait(lock, [&] { return !queue_.empty(); });
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      // The lock is released by now, so a running function can post another without blocking
      // itself.
      if (!next) return;
      next();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  // Declared last: the thread starts in the constructor and uses the mutex, the condition and the
  // queue at once, so these must exist before it.
  std::thread thread_;
};

// The visible dialog window with this title; nullptr when none appeared before the patience ran
// out or the dialog's call had already returned.
HWND wait_for_dialog(const std::wstring& title, const std::atomic<bool>& returned) {
  const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
  // Checking the flag ends the wait early when the dialog's call failed to show anything, instead
  // of using up the whole patience.
  while (!returned && std::chrono::steady_clock::now() < deadline) {
    // #32770 is the window class Windows gives to dialogs. The window can exist before it is
    // shown, hence the visibility check.
    HWND box = FindWindowW(L"#32770", title.c_str());
    if (box != nullptr && IsWindowVisible(box)) return box;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

std::wstring control_text(HWND control) {
  // The length excludes the terminator, so one more character is made room for, and the resize
  // then cuts the text to what was copied. A missing control gives an empty text.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The text as the page gave it: an edit control shows line ends as CR LF.
std::wstring without_cr(std::wstring text) {
  std::erase(text, L'\r');
  return text;
}

RECT window_rect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

RECT primary_work_area() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

// Edges may coincide: a box that exactly fills the work area counts as inside.
bool inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Called for each child window until it returns FALSE. The first visible edit control is stored
// through the pointer passed as found; without one, the caller's null stays.
BOOL CALLBACK find_edit(HWND child, LPARAM found) {
  wchar_t name[16] = {};
  GetClassNameW(child, name, 16);
  if (std::wstring(name) != L"Edit" || !IsWindowVisible(child)) return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

// Answers the dialog of that title as a user would: types the text into its name field, if
// any is given, then presses the button. Records what it saw.
struct Answerer {
  // The answering thread writes these plain fields, so read them only after it has been joined.
  // Only the flag below is shared while both threads run.
  std::wstring seen_text;
  bool has_cancel = false;
  bool found = false;
  RECT box_rect{};
  RECT ok_rect{};
  std::atomic<bool> returned{false};
  std::thread thread;

  Answerer(const std::wstring& title, int button, const std::wstring& typed = L"") {
    // Title and typed text are captured by copy, because the constructor's references may be gone
    // while the thread still waits.
    thread = std::thread([this, title, button, typed] {
      HWND box = wait_for_dialog(title, returned);
      // Leaves found false, which the tests report as a dialog that was not shown.
      if (box == nullptr) return;
      found = true;
      seen_text = control_text(GetDlgItem(box, 0xFFFF));  // a message box's text control
      has_cancel = GetDlgItem(box, IDCANCEL) != nullptr;
      box_rect = window_rect(box);
      // Without an OK button the rectangle stays all zero.
      if (HWND ok = GetDlgItem(box, IDOK)) ok_rect = window_rect(ok);
      if (!typed.empty()) {
        HWND edit = nullptr;
        EnumChildWindows(box, &find_edit, reinterpret_cast<LPARAM>(&edit));
        if (edit != nullptr)
          SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
      }
      // Posted and not sent, so this thread does not wait while the dialog closes. The message is
      // the one a click on the button would produce.
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    });
  }
  // Called once the dialog's call has returned; waits for the answerer.
  void finish() {
    // Set before joining: if no dialog ever came, the thread stops looking at its next check.
    returned = true;
    thread.join();
  }
  ~Answerer() {
    // A failed ASSERT can leave a test before finish() was called, and destroying a thread that is
    // still joinable would end the whole program.
    if (thread.joinable()) finish();
  }
};

TEST(WindowsDialogs, MessageBoxShowsTheTextAndAnswersOkOnlyForOk) {
  struct Case {
    MessageButtons buttons;
    int click;
    bool expected;
  };
  const Case cases[] = {
      {MessageButtons::Ok, IDOK, true},
      {MessageButtons::OkCancel, IDOK, true},
      {MessageButtons::OkCancel, IDCANCEL, false},
  };
  WorkerUi ui;
  WindowsDialogs dialogs;
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(round);
    // A new title each round, so the search cannot pick up the box of the round before.
    const std::string title = "Drovanta box " + std::to_string(++round);
    Answerer answerer(wide_from_utf8(title), c.click);

    // The UTF-8 text is split after \x9F because the following "e" is a hex digit and would be
    // read as part of the escape.
    bool answer = dialogs.message_box(title,
                                      "Gr\xC3\xBC\xC3\x9F"
                                      "e \xE6\x97\xA5",
                                      MessageKind::Error, c.buttons);
    answerer.finish();

    ASSERT_TRUE(answerer.found) << "no box was shown";
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(answerer.seen_text, L"Gr\u00fc\u00dfe \u65e5");
    // The Cancel button must be there exactly when it was asked for.
    EXPECT_EQ(answerer.has_cancel, c.buttons == MessageButtons::OkCancel);
  }
}

TEST(WindowsDialogs, NotifyReturnsWhileItsBoxIsOpen) {
  WorkerUi ui;
  WindowsDialogs dialogs;

  dialogs.notify("Drovanta note", "It works");

  // Only now is the box answered: the call above did not wait for it.
  Answerer answerer(L"Drovanta note", IDOK);
  // Joined directly, since finish() would set the returned flag and could stop the search before
  // the box appears.
  answerer.thread.join();  // no call to wait for: the box stays until answered
  ASSERT_TRUE(answerer.found);
  EXPECT_EQ(answerer.seen_text, L"It works");
}

TEST(WindowsDialogs, FolderPickerCancelledGivesNothing) {
  WorkerUi ui;
  WindowsDialogs dialogs;
  Answerer answerer(L"Pick a folder \u00dc", IDCANCEL);

  auto folder = dialogs.pick_folder("Pick a folder \xC3\x9C", "C:\\Drovanta");

  answerer.finish();
  ASSERT_TRUE(answerer.found) << "no picker was shown";
  // Cancelling is an ordinary answer, told apart from a chosen folder by the empty optional.
  EXPECT_EQ(folder, std::nullopt);
}

TEST(WindowsDialogs, FolderPickerGivesTheChosenFolderAsUtf8) {
  testing::ScratchFolder scratch;
  // The name mixes a Latin letter with a Japanese character, so a detour through a single-byte
  // code page would lose part of it.
  const auto folder = scratch.path() / L"Spiel \u00dc \u65e5";
  std::filesystem::create_directories(folder);
  WorkerUi ui;
  WindowsDialogs dialogs;
  Answerer answerer(L"Pick a folder", IDOK, folder.wstring());

  auto chosen = dialogs.pick_folder("Pick a folder", "C:\\Drovanta");

  answerer.finish();
  ASSERT_TRUE(answerer.found) << "no picker was shown";
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, utf8_from_wide(folder.wstring()));
}

// A manifest that does not parse is echoed into the message: many lines, over 1000 characters.
std::string long_message() {
  std::string text = "Failed to fetch manifest:\n\n";
  // Each line has at least 45 characters, so the 120 lines alone come to more than 5,400.
  for (int line = 1; line <= 120; ++line) {
    text += "  {\"name\": \"data/maps/zone" + std::to_string(line) + ".map\", \"size\": 1}\n";
  }
  return text + "\nPlease check your internet connection and try again.";
}

TEST(WindowsDialogs, ALongTextScrollsAndKeepsTheButtonsOnTheScreen) {
  WorkerUi ui;
  WindowsDialogs dialogs;
  const std::string text = long_message();
  ASSERT_GT(text.size(), 1000u);
  for (MessageButtons buttons : {MessageButtons::Ok, MessageButtons::OkCancel}) {
    // Each kind of box gets its own title, as a guard against finding the previous one.
    const std::string title = buttons == MessageButtons::Ok ? "Drovanta long" : "Drovanta long 2";
    Answerer answerer(wide_from_utf8(title), IDOK);

    const bool answer = dialogs.message_box(title, text, MessageKind::Error, buttons);
    answerer.finish();

    ASSERT_TRUE(answerer.found) << "no box was shown";
    EXPECT_TRUE(answer);
    EXPECT_EQ(answerer.has_cancel, buttons == MessageButtons::OkCancel);
    // The edit control's added CRs are taken out first, so the comparison is about the text
    // itself.
    EXPECT_EQ(without_cr(answerer.seen_text), wide_from_utf8(text)) << "the text is unchanged";
    const RECT work = primary_work_area();
    EXPECT_TRUE(inside(answerer.box_rect, work))
        << answerer.box_rect.top << ".." << answerer.box_rect.bottom << " in " << work.top << ".."
        << work.bottom;
    EXPECT_TRUE(inside(answerer.ok_rect, work));
    // A missing button leaves an all-zero rectangle, which can pass the check above when the work
    // area starts at (0, 0); its height of 0 fails here.
    EXPECT_GT(answerer.ok_rect.bottom, answerer.ok_rect.top) << "the box has its OK button";
  }
}

// Handles this thread's messages until the condition holds or the patience runs out.
template <class Condition>
bool pump_until(Condition condition) {
  // The condition is tested before the deadline, so one that already holds succeeds without
  // handling a message.
  const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    // Sleeps until a message arrives or 50 ms pass. The limit matters for conditions that another
    // thread changes without sending anything here.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return true;
}

TEST(WindowsDialogs, TheAlertIsOwnedByTheLauncherWindowAndDisablesItWhileOpen) {
  // The launcher window stand-in, on this thread as the real one is on the UI thread.
  HWND window =
      CreateWindowExW(0, L"STATIC", L"Drovanta owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                      400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  WorkerUi ui;
  WindowsDialogs dialogs;
  // The owner has to be set before the alert is raised. The window belongs to this thread, so
  // messages that other threads send to it are handled only while pump_until runs.
  dialogs.set_owner(window);

  dialogs.notify("Drovanta owned note", "Installation finished");

  HWND box = nullptr;
  ASSERT_TRUE(pump_until([&] {
    box = FindWindowW(L"#32770", L"Drovanta owned note");
    return box != nullptr && IsWindowVisible(box);
  })) << "no box was shown";
  EXPECT_EQ(GetWindow(box, GW_OWNER), window);
  // Polled like the box itself, so the test does not depend on the order in which the box appears
  // and the owner is disabled.
  EXPECT_TRUE(pump_until([&] { return !IsWindowEnabled(window); }));

  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  // The owner must be usable again once the box is gone, so both are awaited together.
  EXPECT_TRUE(pump_until([&] { return !IsWindow(box) && IsWindowEnabled(window); }));
  DestroyWindow(window);
}

TEST(WindowsDialogs, TheQuestionBoxHasNoOwner) {
  HWND window =
      CreateWindowExW(0, L"STATIC", L"Drovanta owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                      400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  WorkerUi ui;
  WindowsDialogs dialogs;
  dialogs.set_owner(window);
  std::atomic<bool> answered{false};
  // message_box blocks until it is answered, so it runs on its own thread while this one keeps
  // handling the window's messages.
  std::thread asking([&] {
    dialogs.message_box("Drovanta question", "Keep it?", MessageKind::Warning,
                        MessageButtons::OkCancel);
    answered = true;
  });

  HWND box = nullptr;
  // The result is kept and asserted at the very end: leaving the test here would destroy a thread
  // that is still joinable.
  const bool shown = pump_until([&] {
    box = FindWindowW(L"#32770", L"Drovanta question");
    return box != nullptr && IsWindowVisible(box);
  });
  if (shown) {
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    // A box without an owner leaves the launcher window enabled, unlike the alert in the test
    // before.
    EXPECT_TRUE(IsWindowEnabled(window));
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }
  // Messages are handled until the answer is in, and only then does the test block in join().
  pump_until([&] { return answered.load(); });
  asking.join();
  DestroyWindow(window);
  EXPECT_TRUE(shown) << "no box was shown";
}

TEST(WindowsDialogs, TwoFolderPickersAnswerEachOnItsOwn) {
  if (testing::running_under_wine()) {
    // Wine's shell fails or stalls showing a file dialog while another thread shows one.
    GTEST_SKIP() << "wine cannot show two folder pickers at once; the manual checklist covers it";
  }
  WindowsDialogs dialogs;
  std::atomic<bool> first_returned{false};
  std::atomic<bool> second_returned{false};
  std::thread first([&] {
    dialogs.pick_folder("Drovanta picker one", "C:\\Drovanta");
    first_returned = true;
  });
  std::thread second([&] {
    dialogs.pick_folder("Drovanta picker two", "C:\\Drovanta");
    second_returned = true;
  });
  // Whatever happens below, every picker still open is cancelled before the threads are joined.
  auto close_all = [&] {
    // Repeats the cancel every 50 ms, because a picker may appear late or not react to the first
    // message. The flags are set after pick_folder returns, so the joins below do not wait on an
    // open dialog.
    while (!first_returned || !second_returned) {
      for (const wchar_t* title : {L"Drovanta picker one", L"Drovanta picker two"}) {
        if (HWND box = FindWindowW(L"#32770", title)) {
          PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    first.join();
    second.join();
  };

  // Both open at once; the first closed first answers while the second stays open.
  HWND one = wait_for_dialog(L"Drovanta picker one", first_returned);
  HWND two = wait_for_dialog(L"Drovanta picker two", second_returned);
  if (one == nullptr || two == nullptr) {
    // Both threads must be joined before FAIL() returns from the test.
    close_all();
    FAIL() << "a picker was not shown while the other was open";
  }
  PostMessageW(one, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
  // Waits for the first picker alone; the second has had no answer yet, so its flag must still be
  // false afterwards.
  while (!first_returned && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(first_returned) << "the first picker answered only after the second";
  EXPECT_FALSE(second_returned);
  // Still on the screen, so the first answer did not close the other picker.
  EXPECT_TRUE(IsWindowVisible(two));
  close_all();
}

}  // namespace
}  // namespace drovanta::windows
