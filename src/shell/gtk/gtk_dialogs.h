#pragma once

#include <gtk/gtk.h>

#include "platform/services.h"

namespace drovanta::gtk_shell {

// Native dialogs. The blocking calls show their dialog on the UI thread and wait for the
// answer on the calling thread; the window keeps working meanwhile.
class GtkDialogs : public Dialogs {
 public:
  explicit GtkDialogs(UiThread& ui) : ui_(ui) {}
  void set_owner(GtkWindow* owner) { owner_ = owner; }

  // Starts in the current installation folder when it exists, else in the home folder (not on
  // the "Recent" view, where a typed path does nothing).
  std::optional<std::string> pick_folder(const std::string& title,
                                         const std::string& current_folder) override;
  bool message_box(const std::string& title, const std::string& text, MessageKind kind,
                   MessageButtons buttons) override;
  void notify(const std::string& title, const std::string& text) override;

 private:
  UiThread& ui_;
  GtkWindow* owner_ = nullptr;
};

}  // namespace drovanta::gtk_shell
