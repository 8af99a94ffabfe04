#include "shell/webview2/windows_dialogs.h"

#include <windows.h>

#include <shobjidl.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "platform/diag.h"
#include "platform/windows/com_apartment.h"
#include "platform/windows/wide_text.h"

namespace drovanta::windows {
namespace {

UINT icon_style(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return MB_ICONWARNING;
    case MessageKind::Error:
      return MB_ICONERROR;
    case MessageKind::Info:
      break;
  }
  return MB_ICONINFORMATION;
}

const wchar_t* system_icon(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return IDI_WARNING;
    case MessageKind::Error:
      return IDI_ERROR;
    case MessageKind::Info:
      break;
  }
  return IDI_INFORMATION;
}

// The message box's text control, as in the system's own box.
constexpr int kTextControl = 0xFFFF;
constexpr int kIconControl = 0x14;

UINT dpi_of(HWND window) {
  const UINT dpi = window != nullptr ? GetDpiForWindow(window) : GetDpiForSystem();
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

int scaled(int pixels, UINT dpi) {
  return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

RECT work_area_near(HWND window) {
  HMONITOR monitor = window != nullptr ? MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY)
                                       : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return RECT{0, 0, 1024, 768};
  return info.rcWork;
}

int width_of(const RECT& rect) {
  return static_cast<int>(rect.right - rect.left);
}
int height_of(const RECT& rect) {
  return static_cast<int>(rect.bottom - rect.top);
}

HFONT message_font(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) {
    return nullptr;
  }
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

// The height the text takes when wrapped at `width` pixels.
int text_height(const std::wstring& text, HFONT font, int width) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ previous =
      SelectObject(screen, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
  RECT bounds{0, 0, width, 0};
  DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &bounds,
            DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return bounds.bottom - bounds.top;
}

// Layout of the scrolling box, in pixels at 96 DPI.
constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kTextWidth = 560;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
// Room that a box takes besides its text: title bar, frame, margins and the button row. Kept
// generous, so the system's box is used only where it surely fits.
constexpr int kBoxChrome = 200;

// Whether the system's box, which widens itself up to 7/8 of the work area before it grows
// taller than the screen, would keep its buttons on the screen.
bool system_box_fits(HWND owner, const std::wstring& text) {
  const UINT dpi = dpi_of(owner);
  const RECT work = work_area_near(owner);
  HFONT font = message_font(dpi);
  const int widest = width_of(work) * 7 / 8 - scaled(kIconSize + 3 * kMargin, dpi);
  const int height = text_height(text, font, std::max(widest, scaled(kTextWidth, dpi) / 2));
  if (font != nullptr) DeleteObject(font);
  return height + scaled(kBoxChrome, dpi) <= height_of(work);
}

struct ScrollingBox {
  HWND owner;
  std::wstring title;
  std::wstring text;  // with CR LF line ends, as an edit control wants them
  MessageKind kind;
  MessageButtons buttons;
  HFONT font = nullptr;
};

std::wstring with_crlf(std::wstring_view text) {
  std::wstring converted;
  converted.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) converted.push_back(L'\r');
    converted.push_back(text[i]);
  }
  return converted;
}

HWND add_control(HWND box, const wchar_t* window_class, const wchar_t* text, DWORD style, int id,
                 RECT place, HFONT font) {
  HWND control = CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, place.left,
                                 place.top, place.right - place.left, place.bottom - place.top, box,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (control != nullptr && font != nullptr) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  return control;
}

// Lays the box out for its text: as tall as the text needs, at most three quarters of the work
// area, where the text then scrolls; centred on the owner (or the screen), and kept within the
// work area.
void lay_out(HWND box, ScrollingBox& request) {
  const UINT dpi = dpi_of(box);
  const RECT work = work_area_near(request.owner != nullptr ? request.owner : box);
  request.font = message_font(dpi);
  const int margin = scaled(kMargin, dpi);
  const int icon = scaled(kIconSize, dpi);
  const int scroll_bar = GetSystemMetricsForDpi(SM_CXVSCROLL, dpi);
  const int text_width =
      std::min(scaled(kTextWidth, dpi), width_of(work) * 7 / 8 - icon - 3 * margin);
  const int button_width = scaled(kButtonWidth, dpi);
  const int button_height = scaled(kButtonHeight, dpi);

  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_EXSTYLE));
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi);
  const int frame_height = height_of(frame);

  // The edit control's own inner margins.
  const int wanted = text_height(request.text, request.font, text_width) + scaled(8, dpi);
  // So the box reads as a box, not as a second window.
  const int room = height_of(work) * 3 / 4 - frame_height - 3 * margin - button_height;
  const int text_box_height = std::max(std::min(wanted, room), icon);
  const bool scrolls = wanted > room;

  const int client_width = margin + icon + margin + text_width + scroll_bar + margin;
  const int client_height = margin + text_box_height + margin + button_height + margin;

  add_control(box, L"STATIC", nullptr, SS_ICON, kIconControl,
              RECT{margin, margin, margin + icon, margin + icon}, nullptr);
  SendDlgItemMessageW(box, kIconControl, STM_SETICON,
                      reinterpret_cast<WPARAM>(LoadIconW(nullptr, system_icon(request.kind))), 0);
  const int text_left = margin + icon + margin;
  HWND text = add_control(
      box, L"EDIT", nullptr,
      ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | (scrolls ? WS_VSCROLL : 0) | WS_TABSTOP,
      kTextControl,
      RECT{text_left, margin, text_left + text_width + scroll_bar, margin + text_box_height},
      request.font);
  // The whole text, however long: the default limit is 32,767 characters.
  SendMessageW(text, EM_SETLIMITTEXT, 0, 0);
  SetWindowTextW(text, request.text.c_str());

  const int buttons_top = margin + text_box_height + margin;
  int right = client_width - margin;
  if (request.buttons == MessageButtons::OkCancel) {
    add_control(box, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL,
                RECT{right - button_width, buttons_top, right, buttons_top + button_height},
                request.font);
    right -= button_width + margin / 2;
  }
  HWND ok = add_control(box, L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK,
                        RECT{right - button_width, buttons_top, right, buttons_top + button_height},
                        request.font);

  const int width = client_width + width_of(frame);
  const int height = client_height + frame_height;
  RECT around = work;
  if (request.owner != nullptr && IsWindowVisible(request.owner)) {
    GetWindowRect(request.owner, &around);
  }
  int left = (around.left + around.right - width) / 2;
  int top = (around.top + around.bottom - height) / 2;
  left = std::clamp(left, static_cast<int>(work.left),
                    std::max(static_cast<int>(work.left), static_cast<int>(work.right) - width));
  top = std::clamp(top, static_cast<int>(work.top),
                   std::max(static_cast<int>(work.top), static_cast<int>(work.bottom) - height));
  SetWindowPos(box, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowTextW(box, request.title.c_str());
  SetFocus(ok);
}

INT_PTR CALLBACK scrolling_box_procedure(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* request = reinterpret_cast<ScrollingBox*>(GetWindowLongPtrW(box, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      request = reinterpret_cast<ScrollingBox*>(lparam);
      SetWindowLongPtrW(box, DWLP_USER, lparam);
      lay_out(box, *request);
      // As MB_SETFOREGROUND: a box from a thread without windows would open behind.
      SetForegroundWindow(box);
      return FALSE;  // the focus is set
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      if (id != IDOK && id != IDCANCEL) break;
      // With only OK, every way of closing it is OK, as in the system's box.
      const bool only_ok = request != nullptr && request->buttons == MessageButtons::Ok;
      EndDialog(box, only_ok ? IDOK : id);
      return TRUE;
    }
    case WM_DESTROY:
      if (request != nullptr && request->font != nullptr) {
        DeleteObject(request->font);
        request->font = nullptr;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

int show_scrolling_box(HWND owner, const std::wstring& title, const std::wstring& text,
                       MessageKind kind, MessageButtons buttons) {
  // An empty dialog template: the controls are laid out for the text when it opens.
  struct alignas(4) EmptyTemplate {
    DLGTEMPLATE dialog;
    WORD menu;
    WORD window_class;
    WORD title;
  };
  EmptyTemplate empty{};
  empty.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  ScrollingBox request{owner, title, with_crlf(text), kind, buttons};
  MessageBeep(icon_style(kind));
  const INT_PTR answer =
      DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &empty.dialog, owner,
                              &scrolling_box_procedure, reinterpret_cast<LPARAM>(&request));
  if (answer == -1) {
    diag::err("The message box could not be shown: " + system_error_text(GetLastError()));
    return IDCANCEL;
  }
  return static_cast<int>(answer);
}

struct Note {
  HWND owner;
  std::string title;
  std::string text;
};

DWORD WINAPI show_note(void* argument) {
  std::unique_ptr<Note> note(static_cast<Note*>(argument));
  show_message_box(note->owner, note->title, note->text, MessageKind::Info, MessageButtons::Ok);
  return 0;
}

template <class Interface>
struct Released {
  void operator()(Interface* object) const { object->Release(); }
};
template <class Interface>
using ComPtr = std::unique_ptr<Interface, Released<Interface>>;

// The chosen folder's file-system path; nothing when the user cancels; a failure otherwise.
Expected<std::optional<std::string>> run_folder_picker(const std::string& title) {
  ComApartment apartment;
  if (FAILED(apartment.result())) {
    return fail(system_error_text(static_cast<DWORD>(apartment.result())));
  }
  IFileOpenDialog* raw_dialog = nullptr;
  HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&raw_dialog));
  if (FAILED(result)) return fail(system_error_text(static_cast<DWORD>(result)));
  ComPtr<IFileOpenDialog> dialog(raw_dialog);

  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
  dialog->SetTitle(wide_from_utf8(title).c_str());

  result = dialog->Show(nullptr);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::string>();
  if (FAILED(result)) return fail(system_error_text(static_cast<DWORD>(result)));

  IShellItem* raw_item = nullptr;
  result = dialog->GetResult(&raw_item);
  if (FAILED(result)) return fail(system_error_text(static_cast<DWORD>(result)));
  ComPtr<IShellItem> item(raw_item);
  wchar_t* path = nullptr;
  result = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (FAILED(result)) return fail(system_error_text(static_cast<DWORD>(result)));
  // Unpaired surrogates in a name become U+FFFD.
  std::string folder = utf8_from_wide(path);
  CoTaskMemFree(path);
  return std::optional<std::string>(std::move(folder));
}

}  // namespace

int show_message_box(HWND owner, const std::string& title, const std::string& text,
                     MessageKind kind, MessageButtons buttons) {
  const std::wstring wide_title = wide_from_utf8(title);
  const std::wstring wide_text = wide_from_utf8(text);
  if (!system_box_fits(owner, wide_text)) {
    return show_scrolling_box(owner, wide_title, wide_text, kind, buttons);
  }
  // A box without owner from a thread with no window of its own would open behind the launcher.
  const UINT style =
      icon_style(kind) | MB_SETFOREGROUND | (buttons == MessageButtons::Ok ? MB_OK : MB_OKCANCEL);
  return MessageBoxW(owner, wide_text.c_str(), wide_title.c_str(), style);
}

std::optional<std::string> WindowsDialogs::pick_folder(const std::string& title,
                                                       const std::string&) {
  // A thread of its own for each picker: run on the UI thread, a second picker would open
  // inside the first one's message loop, and the first could answer only after the second.
  Expected<std::optional<std::string>> picked = std::optional<std::string>();
  std::thread picker([&] { picked = run_folder_picker(title); });
  picker.join();
  if (!picked) {
    diag::err("The folder picker could not be shown: " + picked.error());
    return std::nullopt;
  }
  return std::move(*picked);
}

bool WindowsDialogs::message_box(const std::string& title, const std::string& text,
                                 MessageKind kind, MessageButtons buttons) {
  return show_message_box(nullptr, title, text, kind, buttons) == IDOK;
}

void WindowsDialogs::notify(const std::string& title, const std::string& text) {
  // A box of its own thread: the box waits until it is closed, and the page's alert returns at
  // once. The launcher window owns it and is disabled while it is open.
  auto note = std::make_unique<Note>(Note{owner_.load(), title, text});
  HANDLE thread = CreateThread(nullptr, 0, &show_note, note.get(), 0, nullptr);
  if (thread == nullptr) {
    diag::err("The message could not be shown: " + system_error_text(GetLastError()));
    return;
  }
  note.release();
  CloseHandle(thread);
}

}  // namespace drovanta::windows
