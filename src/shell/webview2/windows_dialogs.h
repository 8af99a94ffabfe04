#pragma once

#include <windows.h>

#include <atomic>

#include "platform/services.h"

namespace drovanta::windows {

// Native dialogs, each on a thread of its own, so neither the launcher window nor another
// dialog waits for one: message boxes on the asking thread, the page's alert and every folder
// picker on a new one. Only the alert has an owner (the launcher window, disabled while it is
// open); the question boxes and the picker have none, so the window keeps working meanwhile.
// A text too tall for the screen scrolls, so the buttons stay within reach.
class WindowsDialogs : public Dialogs {
 public:
  // The dialogs need no UI thread: each runs its own message loop.

  // The launcher window, which owns the page's alert boxes (none before it exists).
  void set_owner(HWND owner) { owner_ = owner; }

  // The picker keeps its own memory of the last folder, so the current one is not used.
  std::optional<std::string> pick_folder(const std::string& title,
                                         const std::string& current_folder) override;
  bool message_box(const std::string& title, const std::string& text, MessageKind kind,
                   MessageButtons buttons) override;
  void notify(const std::string& title, const std::string& text) override;

 private:
  std::atomic<HWND> owner_{nullptr};
};

// Shows a message box owned by `owner` (or none) and waits for it on the calling thread: the
// system's own box when the text fits on the screen, else a box of the same kind whose text
// scrolls. Answers IDOK or IDCANCEL.
int show_message_box(HWND owner, const std::string& title, const std::string& text,
                     MessageKind kind, MessageButtons buttons);

}  // namespace drovanta::windows
