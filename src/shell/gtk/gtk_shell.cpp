/*
 * Joins the GTK and WebKit parts into one Shell. connect opens the display, build starts the host,
 * loads the page and shows the window, and run stays in the GTK main loop. Text from the page
 * reaches host_ through the callback given to view_, and the host's JSON goes back through view_.
 * build creates widgets, so connect must have succeeded before it.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "common/automation.h"
#include "host/app_context.h"
#include "host/shell.h"
#include "host/shell_host.h"
#include "platform/linux/link_opener.h"
#include "platform/linux/linux_paths.h"
#include "platform/linux/process_launcher.h"
#include "platform/threads.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/gtk_dialogs.h"
#include "shell/gtk/gtk_ui_thread.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/page_view.h"

namespace drovanta {
namespace gtk_shell {
namespace {

// The program's name for the window system (it matches the desktop entry).
constexpr const char* kProgramName = "drovanta-launcher";

class GtkShell : public Shell {
 public:
  GtkShell() : dialogs_(ui_) {}

  Services& services() override { return host_.services(); }
  Expected<void> connect() override;
  Expected<void> build(const AppContext& context, Dispatcher& dispatcher) override;
  // Returns once the window's destroy handler calls gtk_main_quit.
  void run() override { gtk_main(); }

 private:
  GtkUiThread ui_;
  GtkDialogs dialogs_;
  posix::LinuxPaths paths_;
  posix::GioLinkOpener links_;
  posix::PosixProcessLauncher processes_;
  // Members are initialised in declaration order, so those passed here must stay above host_. The
  // lambdas reach view_, declared below, through this, and so must not be called before
  // construction is over.
  ShellHost host_{{paths_, dialogs_, links_, processes_, ui_, &lower_current_thread_priority},
                  [this](std::chrono::milliseconds delay, std::function<void()> function) {
                    ui_.post_after(delay, std::move(function));
                  },
                  [this](const std::string& json) { view_.post_json(json); }};

  GtkWindowControl window_;
  PageView view_;
};

std::string display_named(const char* variable) {
  const char* value = g_getenv(variable);
  return value != nullptr ? value : "";
}

Expected<void> GtkShell::connect() {
  g_set_prgname(kProgramName);
  // gtk_init_check returns false where gtk_init would end the program, which leaves room to
  // explain the failure to the user.
  if (gtk_init_check(nullptr, nullptr)) return {};
  const std::string x11 = display_named("DISPLAY");
  const std::string wayland = display_named("WAYLAND_DISPLAY");
  if (x11.empty() && wayland.empty()) {
    return fail(
        "No graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set. Start the launcher "
        "from a desktop session.");
  }
  std::string named;
  if (!x11.empty()) named = "DISPLAY=" + x11;
  // With DISPLAY=:0 and WAYLAND_DISPLAY=wayland-0 the message names both, parted by a comma; with
  // one of them set, it stands alone.
  if (!wayland.empty()) named += (named.empty() ? "" : ", ") + ("WAYLAND_DISPLAY=" + wayland);
  return fail("Cannot open the display (" + named +
              "). Check that the desktop session is running and that this user may use it.");
}

Expected<void> GtkShell::build(const AppContext& context, Dispatcher& dispatcher) {
  host_.start(context, dispatcher, window_);
  g_set_application_name(context.identity.product_name.c_str());

  WebKitWebContext* web_context = webkit_web_context_get_default();
  register_page_scheme(web_context, context.assets);
  const bool automated = automation_enabled();
  // Only the slot's address is handed over here, ahead of view_.create below.
  if (automated) allow_automation(web_context, view_.view_slot());

  // The page starts loading first: its network and web processes start up while the window
  // is built.
  view_.create(web_context, automated, [this](std::string_view text) { host_.receive(text); });
  GtkWidget* view = GTK_WIDGET(view_.view());
  // A size request is a minimum, so the window holding the view cannot be shrunk below the
  // configured size either.
  gtk_widget_set_size_request(view, context.window.width, context.window.height);
  view_.load(kPageOrigin.uri_of("/" + context.window.entry));

  window_.create(context.window);
  // A close request from the page or from automation ends the launcher like the window does.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_window_close), window_.window());
  gtk_container_add(GTK_CONTAINER(window_.window()), view);
  // Notices shown before this have no owner and are centred on the screen; later ones belong to
  // the window and are destroyed with it.
  dialogs_.set_owner(window_.window());

  gtk_widget_show_all(GTK_WIDGET(window_.window()));
  gtk_window_present(window_.window());
  return {};
}

}  // namespace
}  // namespace gtk_shell

std::unique_ptr<Shell> create_shell() {
  return std::make_unique<gtk_shell::GtkShell>();
}

}  // namespace drovanta
