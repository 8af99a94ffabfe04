#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "common/automation.h"
#include "host/app_context.h"
#include "host/batching_event_sink.h"
#include "host/dispatcher.h"
#include "host/page_bridge.h"
#include "host/shell.h"
#include "host/shell_operations.h"
#include "host/thread_task_runtime.h"
#include "platform/diag.h"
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

gboolean run_scheduled(gpointer data) {
  auto* sink = static_cast<BatchingEventSink*>(data);
  sink->deliver_pending();
  return G_SOURCE_REMOVE;
}

class GtkShell : public Shell {
 public:
  GtkShell() : dialogs_(ui_) {}

  Services& services() override { return services_; }
  Expected<void> connect() override;
  Expected<void> build(const AppContext& context, Dispatcher& dispatcher) override;
  void run() override { gtk_main(); }

 private:
  GtkUiThread ui_;
  GtkDialogs dialogs_;
  posix::LinuxPaths paths_;
  posix::GioLinkOpener links_;
  BatchingEventSink events_{
      [this](std::chrono::milliseconds delay) {
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), &run_scheduled,
                           &events_, nullptr);
      },
      [this](const std::string& batch) { view_.post_json(events_message(batch)); }};
  posix::PosixProcessLauncher processes_;
  // Downloads and digests give way to the window and the page, so the game stays smooth.
  ThreadTaskRuntime tasks_{&lower_current_thread_priority};
  Services services_{paths_, dialogs_, links_, events_, processes_, ui_, tasks_};

  GtkWindowControl window_;
  PageView view_;
  std::unique_ptr<ShellOperations> operations_;
  std::unique_ptr<PageBridge> bridge_;
};

std::string display_named(const char* variable) {
  const char* value = g_getenv(variable);
  return value != nullptr ? value : "";
}

Expected<void> GtkShell::connect() {
  g_set_prgname(kProgramName);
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
  if (!wayland.empty()) named += (named.empty() ? "" : ", ") + ("WAYLAND_DISPLAY=" + wayland);
  return fail("Cannot open the display (" + named +
              "). Check that the desktop session is running and that this user may use it.");
}

Expected<void> GtkShell::build(const AppContext& context, Dispatcher& dispatcher) {
  diag::out(startup_line(context.identity));
  g_set_application_name(context.identity.product_name.c_str());

  WebKitWebContext* web_context = webkit_web_context_get_default();
  register_page_scheme(web_context, context.assets);
  const bool automated = automation_enabled();
  if (automated) allow_automation(web_context, view_.view_slot());

  // The page starts loading first: its network and web processes start up while the window
  // is built.
  view_.create(web_context, automated, [this](std::string_view text) { bridge_->receive(text); });
  GtkWidget* view = GTK_WIDGET(view_.view());
  gtk_widget_set_size_request(view, context.window.width, context.window.height);
  view_.load(kPageOrigin.uri_of("/" + context.window.entry));

  window_.create(context.window);
  operations_ = std::make_unique<ShellOperations>(context, window_, services_);
  bridge_ = std::make_unique<PageBridge>(
      dispatcher,
      [this](const std::string& name, const Json& args, const Reply& reply) {
        operations_->run(name, args, reply);
      },
      events_, [this](const std::string& json) { view_.post_json(json); });
  // A close request from the page or from automation ends the launcher like the window does.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_window_close), window_.window());
  gtk_container_add(GTK_CONTAINER(window_.window()), view);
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
