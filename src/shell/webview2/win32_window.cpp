#include "shell/webview2/win32_window.h"

#include <dwmapi.h>

#include <string>
#include <utility>

#include "host/page_background.h"
#include "platform/windows/wide_text.h"
#include "shell/webview2/drag_region.h"
#include "shell/webview2/window_placement.h"

namespace drovanta::webview2_shell {
namespace {

constexpr const wchar_t* kWindowClass = L"DrovantaLauncherWindow";
// A caption and system menu give the taskbar button and the system menu their minimise,
// maximise and close (and Win+Up its maximise), and the system its shadow; the caption itself is
// never drawn (see WM_NCCALCSIZE). No thick frame: not resizable by its edges.
constexpr DWORD kWindowStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;

HICON load_icon(int size_metric) {
  const int size = GetSystemMetrics(size_metric);
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                       MAKEINTRESOURCEW(kWindowIconResource), IMAGE_ICON, size,
                                       size, LR_DEFAULTCOLOR | LR_SHARED));
}

Expected<void> register_window_class(WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = load_icon(SM_CXICON);
  window_class.hIconSm = load_icon(SM_CXSMICON);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The page's own background, so nothing flashes white before it is drawn. The class lives as
  // long as the process, and so does its brush.
  window_class.hbrBackground =
      CreateSolidBrush(RGB(kPageBackground.red, kPageBackground.green, kPageBackground.blue));
  window_class.lpszClassName = kWindowClass;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail("cannot register the window class: " + windows::system_error_text(GetLastError()));
  }
  return {};
}

}  // namespace

Win32Window::~Win32Window() {
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

Expected<void> Win32Window::create(const WindowConfig& config, Events events) {
  events_ = std::move(events);
  decorated_ = config.decorated;
  resizable_ = config.resizable;
  if (auto registered = register_window_class(&Win32Window::window_procedure); !registered) {
    return registered;
  }
  HWND window = CreateWindowExW(0, kWindowClass, windows::wide_from_utf8(config.title).c_str(),
                                kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, config.width,
                                config.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) {
    return fail("cannot create the window: " + windows::system_error_text(GetLastError()));
  }
  // The system's shadow around the frameless window.
  const MARGINS shadow{1, 1, 1, 1};
  DwmExtendFrameIntoClientArea(window, &shadow);
  place_on_primary_monitor(config);
  return {};
}

void Win32Window::place_on_primary_monitor(const WindowConfig& config) {
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return;
  // Put it there first: the window's DPI is that of the monitor it is on.
  SetWindowPos(window_, nullptr, info.rcWork.left, info.rcWork.top, 0, 0,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
  const UINT dpi = GetDpiForWindow(window_);
  const RECT placed = centered_window_rect(info.rcWork, config.width, config.height,
                                           dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI);
  SetWindowPos(window_, nullptr, placed.left, placed.top, placed.right - placed.left,
               placed.bottom - placed.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Win32Window::show() {
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
}

RECT Win32Window::client_rect() const {
  RECT client{};
  GetClientRect(window_, &client);
  return client;
}

void Win32Window::minimize() {
  ShowWindow(window_, SW_MINIMIZE);
}

void Win32Window::toggle_maximize() {
  ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
}

void Win32Window::close() {
  // After the current message: the page's call is answered before the window goes.
  PostMessageW(window_, WM_CLOSE, 0, 0);
}

void Win32Window::start_dragging() {
  const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  const bool held = (GetAsyncKeyState(primary_button_key(swapped)) & 0x8000) != 0;
  if (!should_start_move(held, IsIconic(window_) != FALSE)) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  // The web view holds the pointer; the system's move loop takes over as if the press had been
  // on a caption. Posted, so the loop runs from the message loop and not inside a web view event.
  ReleaseCapture();
  PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION,
               MAKELPARAM(static_cast<SHORT>(cursor.x), static_cast<SHORT>(cursor.y)));
}

WindowState Win32Window::state() {
  WindowState state;
  state.decorated = decorated_;
  state.resizable = resizable_;
  const int length = GetWindowTextLengthW(window_);
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window_, title.data(), length + 1)));
  state.title = windows::utf8_from_wide(title);
  RECT outer{};
  GetWindowRect(window_, &outer);
  state.outer_x = outer.left;
  state.outer_y = outer.top;
  state.outer_width = outer.right - outer.left;
  state.outer_height = outer.bottom - outer.top;
  const RECT inner = client_rect();
  POINT origin{0, 0};
  ClientToScreen(window_, &origin);
  state.inner_x = origin.x;
  state.inner_y = origin.y;
  state.inner_width = inner.right - inner.left;
  state.inner_height = inner.bottom - inner.top;
  const UINT dpi = GetDpiForWindow(window_);
  state.scale_factor =
      static_cast<double>(dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI) / USER_DEFAULT_SCREEN_DPI;
  state.maximized = IsZoomed(window_) != FALSE;
  state.minimized = IsIconic(window_) != FALSE;
  state.focused = GetForegroundWindow() == window_;
  state.visible = IsWindowVisible(window_) != FALSE;
  state.always_on_top = (GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  return state;
}

LRESULT Win32Window::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCALCSIZE:
      // The whole window is client area: no caption or border is drawn. Maximised, the system
      // puts the frame it thinks the window has beyond the monitor's edges; the page keeps to
      // the work area instead, so none of it is cut off or under the taskbar.
      if (wparam == TRUE) {
        if (IsZoomed(window_)) {
          auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
          MONITORINFO info{};
          info.cbSize = sizeof(info);
          if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info)) {
            IntersectRect(&sizes->rgrc[0], &sizes->rgrc[0], &info.rcWork);
          }
        }
        return 0;
      }
      break;
    case WM_NCACTIVATE:
      // Keeps the system from painting the hidden caption when the window loses focus.
      return DefWindowProcW(window_, message, wparam, -1);
    case WM_NCHITTEST: {
      RECT bounds{};
      GetWindowRect(window_, &bounds);
      return hit_test(
          bounds, POINT{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))});
    }
    case WM_SIZE:
      if (events_.resized && wparam != SIZE_MINIMIZED) events_.resized(client_rect());
      return 0;
    case WM_MOVE:
      if (events_.moved) events_.moved();
      return 0;
    case WM_DPICHANGED: {
      // The suggested rectangle keeps the logical size on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      if (events_.focused) events_.focused();
      return 0;
    case WM_CLOSE:
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      if (events_.destroyed) events_.destroyed();
      return 0;
    case WM_NCDESTROY: {
      HWND closing = std::exchange(window_, nullptr);
      SetWindowLongPtrW(closing, GWLP_USERDATA, 0);
      return DefWindowProcW(closing, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK Win32Window::window_procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

}  // namespace drovanta::webview2_shell
