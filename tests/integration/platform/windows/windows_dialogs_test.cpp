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
        ready_.wait(lock, [&] { return !queue_.empty(); });
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!next) return;
      next();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
};

// The visible dialog window with this title; nullptr when none appeared before the patience ran
// out or the dialog's call had already returned.
HWND wait_for_dialog(const std::wstring& title, const std::atomic<bool>& returned) {
  const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
  while (!returned && std::chrono::steady_clock::now() < deadline) {
    HWND box = FindWindowW(L"#32770", title.c_str());
    if (box != nullptr && IsWindowVisible(box)) return box;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

std::wstring control_text(HWND control) {
  wchar_t text[512] = {};
  GetWindowTextW(control, text, 512);
  return text;
}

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
  std::wstring seen_text;
  bool has_cancel = false;
  bool found = false;
  std::atomic<bool> returned{false};
  std::thread thread;

  Answerer(const std::wstring& title, int button, const std::wstring& typed = L"") {
    thread = std::thread([this, title, button, typed] {
      HWND box = wait_for_dialog(title, returned);
      if (box == nullptr) return;
      found = true;
      seen_text = control_text(GetDlgItem(box, 0xFFFF));  // a message box's text control
      has_cancel = GetDlgItem(box, IDCANCEL) != nullptr;
      if (!typed.empty()) {
        HWND edit = nullptr;
        EnumChildWindows(box, &find_edit, reinterpret_cast<LPARAM>(&edit));
        if (edit != nullptr)
          SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
      }
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    });
  }
  // Called once the dialog's call has returned; waits for the answerer.
  void finish() {
    returned = true;
    thread.join();
  }
  ~Answerer() {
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
  WindowsDialogs dialogs(ui);
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(round);
    const std::string title = "Drovanta box " + std::to_string(++round);
    Answerer answerer(wide_from_utf8(title), c.click);

    bool answer = dialogs.message_box(title,
                                      "Gr\xC3\xBC\xC3\x9F"
                                      "e \xE6\x97\xA5",
                                      MessageKind::Error, c.buttons);
    answerer.finish();

    ASSERT_TRUE(answerer.found) << "no box was shown";
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(answerer.seen_text, L"Gr\u00fc\u00dfe \u65e5");
    EXPECT_EQ(answerer.has_cancel, c.buttons == MessageButtons::OkCancel);
  }
}

TEST(WindowsDialogs, NotifyReturnsWhileItsBoxIsOpen) {
  WorkerUi ui;
  WindowsDialogs dialogs(ui);

  dialogs.notify("Drovanta note", "It works");

  // Only now is the box answered: the call above did not wait for it.
  Answerer answerer(L"Drovanta note", IDOK);
  answerer.thread.join();  // no call to wait for: the box stays until answered
  ASSERT_TRUE(answerer.found);
  EXPECT_EQ(answerer.seen_text, L"It works");
}

TEST(WindowsDialogs, FolderPickerCancelledGivesNothing) {
  WorkerUi ui;
  WindowsDialogs dialogs(ui);
  Answerer answerer(L"Pick a folder \u00dc", IDCANCEL);

  auto folder = dialogs.pick_folder("Pick a folder \xC3\x9C");

  answerer.finish();
  ASSERT_TRUE(answerer.found) << "no picker was shown";
  EXPECT_EQ(folder, std::nullopt);
}

TEST(WindowsDialogs, FolderPickerGivesTheChosenFolderAsUtf8) {
  testing::ScratchFolder scratch;
  const auto folder = scratch.path() / L"Spiel \u00dc \u65e5";
  std::filesystem::create_directories(folder);
  WorkerUi ui;
  WindowsDialogs dialogs(ui);
  Answerer answerer(L"Pick a folder", IDOK, folder.wstring());

  auto chosen = dialogs.pick_folder("Pick a folder");

  answerer.finish();
  ASSERT_TRUE(answerer.found) << "no picker was shown";
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, utf8_from_wide(folder.wstring()));
}

}  // namespace
}  // namespace drovanta::windows
