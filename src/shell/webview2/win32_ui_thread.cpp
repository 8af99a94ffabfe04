/*
 * Queues functions from other threads under a mutex and runs them on the thread that called
 * open(), woken by a message to a hidden window. Delayed functions pass through the same queue
 * first, then become window timers on that thread. The mutex guards the queue, the window handle
 * and the two flags; callbacks run without it, so they may post again.
 */
#include "shell/webview2/win32_ui_thread.h"

#include <utility>

#include "platform/windows/wide_text.h"

namespace drovanta::webview2_shell {
namespace {

constexpr const wchar_t* kWindowClass = L"DrovantaUiThread";
constexpr UINT kRunPosted = WM_APP + 1;

Expected<void> register_window_class(WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  // A second object in the same process finds the class already registered and can use it.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail("cannot register the UI thread's window class: " +
                windows::system_error_text(GetLastError()));
  }
  return {};
}

}  // namespace

Win32UiThread::~Win32UiThread() {
  close();
}

Expected<void> Win32UiThread::open() {
  if (auto registered = register_window_class(&Win32UiThread::window_procedure); !registered) {
    return registered;
  }
  HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), this);
  if (window == nullptr) {
    return fail("cannot create the UI thread's message window: " +
                windows::system_error_text(GetLastError()));
  }
  std::lock_guard guard(mutex_);
  window_ = window;
  // Functions posted before the window existed sent no message, so one is sent for them here.
  if (!posted_.empty()) wake_locked();
  return {};
}

void Win32UiThread::close() {
  HWND window = nullptr;
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock
  {
    std::lock_guard guard(mutex_);
    // The flag and the swap share one lock: a concurrent post() either lands in the dropped queue
    // or sees closed_ and returns.
    closed_ = true;
    dropped.swap(posted_);
    // A second close(), as from the destructor, gets null here and destroys nothing.
    window = std::exchange(window_, nullptr);
  }
  timers_.clear();
  if (window != nullptr) DestroyWindow(window);
}

void Win32UiThread::post(std::function<void()> function) {
  std::lock_guard guard(mutex_);
  if (closed_) return;
  posted_.push_back(std::move(function));
  if (window_ != nullptr && !wake_pending_) wake_locked();
}

void Win32UiThread::wake_locked() {
  // One message stands for everything posted until it is handled, so a flood of posts cannot
  // fill the thread's message queue.
  wake_pending_ = PostMessageW(window_, kRunPosted, 0, 0) != FALSE;
}

void Win32UiThread::post_after(std::chrono::milliseconds delay, std::function<void()> function) {
  if (delay.count() <= 0) {
    post(std::move(function));
    return;
  }
  // A timer belongs to the thread that sets it.
  post([this, delay, function = std::move(function)]() mutable {
    start_timer(delay, std::move(function));
  });
}

void Win32UiThread::start_timer(std::chrono::milliseconds delay, std::function<void()> function) {
  HWND window = nullptr;
  {
    std::lock_guard guard(mutex_);
    window = window_;
  }
  // An earlier function in the same batch may have called close(); the delayed function is then
  // dropped.
  if (window == nullptr) return;
  const UINT_PTR id = next_timer_++;
  if (SetTimer(window, id, static_cast<UINT>(delay.count()), nullptr) == 0) {
    // Without a timer the function runs now rather than never.
    function();
    return;
  }
  timers_.emplace(id, std::move(function));
}

void Win32UiThread::run_timer(UINT_PTR id) {
  HWND window = nullptr;
  {
    std::lock_guard guard(mutex_);
    window = window_;
  }
  // SetTimer repeats until killed, and the function is to run once.
  if (window != nullptr) KillTimer(window, id);
  auto found = timers_.find(id);
  if (found == timers_.end()) return;
  // Moved out and erased first, so the function may call close(), which clears timers_, without
  // destroying itself while it runs.
  std::function<void()> function = std::move(found->second);
  timers_.erase(found);
  function();
}

void Win32UiThread::run_posted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard guard(mutex_);
    batch.swap(posted_);
    // Cleared in the same lock as the swap: left true, it would make later posts queue up without
    // a message to run them.
    wake_pending_ = false;
  }
  // Anything these post goes to a fresh batch behind a new message, after this one.
  for (auto& function : batch) function();
}

LRESULT CALLBACK Win32UiThread::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Null for messages that arrive before WM_NCCREATE; they get the default handling.
  auto* self = reinterpret_cast<Win32UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message == kRunPosted) {
    self->run_posted();
    return 0;
  }
  if (self != nullptr && message == WM_TIMER) {
    self->run_timer(wparam);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace drovanta::webview2_shell
