#pragma once

#include "platform/services.h"

namespace drovanta::windows {

// Native dialogs without an owner window, so the launcher window keeps working while they are
// open. Message boxes run on the thread that asks; the folder picker runs on the UI thread.
class WindowsDialogs : public Dialogs {
 public:
  explicit WindowsDialogs(UiThread& ui) : ui_(ui) {}

  std::optional<std::string> pick_folder(const std::string& title) override;
  bool message_box(const std::string& title, const std::string& text, MessageKind kind,
                   MessageButtons buttons) override;
  void notify(const std::string& title, const std::string& text) override;

 private:
  UiThread& ui_;
};

}  // namespace drovanta::windows
