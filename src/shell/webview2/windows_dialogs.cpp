#include "shell/webview2/windows_dialogs.h"

#include <windows.h>

#include <shobjidl.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "common/diag.h"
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

// A box without owner from a thread with no window of its own would open behind the launcher.
int show_message_box(const std::string& title, const std::string& text, MessageKind kind,
                     MessageButtons buttons) {
  const UINT style =
      icon_style(kind) | MB_SETFOREGROUND | (buttons == MessageButtons::Ok ? MB_OK : MB_OKCANCEL);
  return MessageBoxW(nullptr, wide_from_utf8(text).c_str(), wide_from_utf8(title).c_str(), style);
}

struct Note {
  std::string title;
  std::string text;
};

DWORD WINAPI show_note(void* argument) {
  std::unique_ptr<Note> note(static_cast<Note*>(argument));
  show_message_box(note->title, note->text, MessageKind::Info, MessageButtons::Ok);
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

struct FolderAnswer {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::optional<std::string> folder;
};

}  // namespace

std::optional<std::string> WindowsDialogs::pick_folder(const std::string& title) {
  auto answer = std::make_shared<FolderAnswer>();
  ui_.post([title, answer] {
    auto picked = run_folder_picker(title);
    if (!picked) diag::err("The folder picker could not be shown: " + picked.error());
    std::lock_guard guard(answer->mutex);
    if (picked) answer->folder = std::move(*picked);
    answer->done = true;
    answer->answered.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  answer->answered.wait(lock, [&] { return answer->done; });
  return std::move(answer->folder);
}

bool WindowsDialogs::message_box(const std::string& title, const std::string& text,
                                 MessageKind kind, MessageButtons buttons) {
  return show_message_box(title, text, kind, buttons) == IDOK;
}

void WindowsDialogs::notify(const std::string& title, const std::string& text) {
  // A box of its own thread: MessageBoxW waits until it is closed, and an owner window would be
  // disabled meanwhile, so neither the page nor the caller is held up.
  auto note = std::make_unique<Note>(Note{title, text});
  HANDLE thread = CreateThread(nullptr, 0, &show_note, note.get(), 0, nullptr);
  if (thread == nullptr) {
    diag::err("The message could not be shown: " + system_error_text(GetLastError()));
    return;
  }
  note.release();
  CloseHandle(thread);
}

}  // namespace drovanta::windows
