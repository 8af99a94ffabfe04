#pragma once

#include <gtk/gtk.h>

#include <string>

#include "host/app_context.h"
#include "host/dispatcher.h"
#include "platform/linux/shell/gtk_dialogs.h"

namespace drovanta::linux_shell {

// The shell operations the page may call besides the launcher's own commands: window
// controls, native dialogs, links and events. Anything not granted to the window is refused.
class ShellOperations {
 public:
  ShellOperations(const AppContext& context, GtkWindow* window, GtkDialogs& dialogs,
                  LinkOpener& links, EventSink& events)
      : context_(context), window_(window), dialogs_(dialogs), links_(links), events_(events) {}

  // Runs on the UI thread; answers through the reply, at once or later.
  void run(const std::string& operation, const Json& args, const Reply& reply);

 private:
  Expected<Json> window_operation(const std::string& operation);
  Expected<Json> open_link(const Json& args);

  const AppContext& context_;
  GtkWindow* window_;
  GtkDialogs& dialogs_;
  LinkOpener& links_;
  EventSink& events_;
};

}  // namespace drovanta::linux_shell
