/*
 * Shows the launcher's page in a WebKitGTK view inside one GTK window and connects that page to
 * the host. build must succeed before run: it creates the window, the view and the operations,
 * then loads the entry page through the private URI scheme, whose requests are answered from the
 * context's assets. A page call arrives as numbered text, is split and parsed, and goes either to
 * the dispatcher or to the shell operations. Its answer goes back as script under the same number,
 * after the events still waiting. Destroying the window ends the main loop.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/automation.h"
#include "common/diag.h"
#include "host/app_context.h"
#include "host/bridge_message.h"
#include "host/dispatcher.h"
#include "host/thread_task_runtime.h"
#include "platform/linux/link_opener.h"
#include "platform/linux/linux_paths.h"
#include "platform/linux/process_launcher.h"
#include "platform/linux/shell/gtk_dialogs.h"
#include "platform/linux/shell/gtk_ui_thread.h"
#include "platform/linux/shell/page_scripts.h"
#include "platform/linux/shell/shell_operations.h"
#include "platform/linux/shell/web_event_sink.h"
#include "platform/linux/shell/window_icon.h"
#include "platform/shell.h"
#include "platform/threads.h"

namespace drovanta {
namespace linux_shell {
namespace {

constexpr const char* kScheme = "drovanta";
// Must match the handler name the page script looks up under window.webkit.messageHandlers.
constexpr const char* kMessageHandler = "drovanta";
constexpr const char* kAutomationApplicationName = "drovanta-launcher";

// The page numbers its calls from 1; past 15 digits a number would not survive the trip
// through a JavaScript number.
constexpr std::size_t kMaxCallNumberDigits = 15;

// message is a view into the text that was split, so it is valid only as long as that text.
struct NumberedMessage {
  long long id;
  std::string_view message;
};

// "<call number>:<bridge message>"; nothing when the text does not start with a number.
std::optional<NumberedMessage> split_call_number(std::string_view text) {
  // The colon's position is also the count of characters before it, so this one test rejects a
  // missing colon, an empty number and one longer than 15 digits.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > kMaxCallNumberDigits) {
    return std::nullopt;
  }
  // "42:{}" gives id 42 and message "{}". A sign or a space is refused like any other non-digit,
  // and with at most 15 digits the sum cannot overflow a long long.
  long long id = 0;
  for (char c : text.substr(0, colon)) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  return NumberedMessage{id, text.substr(colon + 1)};
}

// The id and the ok flag are what the page's receiver uses to find the waiting promise and to
// choose between resolving and rejecting it.
std::string answer_text(long long id, const Expected<Json>& result) {
  Json answer = result ? Json{{"id", id}, {"ok", true}, {"value", result.value()}}
                       : Json{{"id", id}, {"ok", false}, {"error", result.error()}};
  // With the default handler dump throws on invalid UTF-8, which an error text or a path may hold;
  // replace puts U+FFFD there, so the page still gets its answer.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Member order matters here: members are constructed from top to bottom, dialogs_ is given ui_,
// and services_ is given the seven objects above it. Keep each one below what it is built from.
class GtkShell : public Shell {
 public:
  GtkShell() : dialogs_(ui_) {}

  Services& services() override { return services_; }
  Expected<void> build(const AppContext& context, Dispatcher& dispatcher) override;
  // Blocks until the window's destroy signal calls gtk_main_quit.
  void run() override { gtk_main(); }

 private:
  WebKitWebView* create_view(WebKitWebContext* web_context);
  GtkWidget* create_window();
  void on_message(std::string_view text);

  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);

  GtkUiThread ui_;
  GtkDialogs dialogs_;
  LinuxPaths paths_;
  GioLinkOpener links_;
  WebEventSink events_;
  PosixProcessLauncher processes_;
  // Downloads and digests give way to the window and the page, so the game stays smooth.
  ThreadTaskRuntime tasks_{&lower_current_thread_priority};
  Services services_{paths_, dialogs_, links_, events_, processes_, ui_, tasks_};

  // Null until build sets them. The context and the dispatcher are borrowed and must outlive the
  // shell, because the WebKit callbacks use them without a check.
  const AppContext* context_ = nullptr;
  Dispatcher* dispatcher_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<ShellOperations> operations_;
};

// Runs for each request under the private scheme. Both outcomes finish the request, as WebKit
// requires; otherwise the load would hang.
void GtkShell::serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  auto asset = shell->context_->assets.serve(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    // WebKit keeps its own copy of the error, so this one is still ours to free.
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gssize>(asset->body.size());
  // g_bytes_new copies the body, because WebKit may read the stream after this function has
  // returned and the asset is gone.
  GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // Served without a Content-Security-Policy header: the page sets its own rules.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request, the response and the stream hold their own references by now; these calls drop
  // only the ones taken here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The message's JavaScript value is read here and let go: WebKitGTK's context behind it may be
// gone by the time a command answers.
void GtkShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self) {
  // on_message gets a view of this string, so whatever has to outlast the call must be copied
  // before g_free.
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  static_cast<GtkShell*>(self)->on_message(text ? text : "");
  g_free(text);
}

// Answers on the UI thread, once, through the page's bridge like the events.
void GtkShell::on_message(std::string_view text) {
  auto numbered = split_call_number(text);
  // Without a number there is no promise to settle, so the message can only be logged.
  if (!numbered) {
    diag::err(std::string("Ignored a page message without a call number: ") +
              kMalformedBridgeMessage);
    return;
  }
  // The reply may run long after this call has returned, so it captures the two pointers and the
  // number by value, and nothing that refers to the message text.
  WebEventSink* events = &events_;
  WebKitWebView* view = view_;
  const long long id = numbered->id;
  Reply answer = [events, view, id](Expected<Json> result) {
    // Events emitted before the answer must reach the page before it: a run's last events
    // would otherwise be applied after the page has already handled the run's end.
    events->deliver_pending();
    post_to_page(view, answer_text(id, result));
  };
  auto message = read_bridge_message(numbered->message);
  // The number was readable although the message was not, so the page's promise is rejected
  // instead of waiting forever.
  if (!message) {
    answer(message.failure());
    return;
  }
  // Invoke calls go to the host's commands; every other kind is treated as a shell operation and
  // run directly on this thread.
  if (message->call == BridgeCall::Invoke) {
    dispatcher_->dispatch(message->name, std::move(message->args), answer);
  } else {
    operations_->run(message->name, message->args, answer);
  }
}

// Runs when an automation client opens a session. The session is told the application's name and
// version, which the client can match against what it asked for.
void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kAutomationApplicationName);
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), self);
}

// Hands the client the view that already shows the launcher instead of making a new one. WebKit
// expects such a view to have been created with is-controlled-by-automation, which create_view
// sets.
WebKitWebView* GtkShell::on_create_automation_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkShell*>(self)->view_;
}

// The window only ever shows the launcher's own page: a dropped file or a stray link must not
// replace it, and nothing opens a second window.
gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves the decision to WebKit's default, TRUE says it was settled here. Responses belong
  // to navigations that were already let through.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The colon is part of the prefix, so a longer scheme that merely begins with the same letters
    // does not match. The entry page's own load passes through here as well.
    if (uri != nullptr && g_str_has_prefix(uri, (std::string(kScheme) + ":").c_str())) return FALSE;
  }
  // Reached by navigations to other schemes and by requests for a new window.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Needs window_ to be set already, since the view's close signal is connected to it.
WebKitWebView* GtkShell::create_view(WebKitWebContext* web_context) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(page_bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so no message can arrive while nobody listens. The
  // signal's detail after "::" must be the registered name.
  g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);

  // These three properties can be set only at construction, hence g_object_new with all of them at
  // once.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
      "is-controlled-by-automation", automation_enabled() ? TRUE : FALSE, nullptr));
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_zoom_text_only(settings, FALSE);
  // The page is 2D only; software compositing keeps its canvas animation smooth where GPU
  // compositing falls back to slow read-backs (virtual displays, old drivers) and uses less memory.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // A close request from the page or from automation ends the launcher like the window does.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_window_close), window_);
  return view;
}

GtkWidget* GtkShell::create_window() {
  const WindowConfig& config = context_->window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorated);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // Without an icon the window simply keeps the default one. The window takes its own reference,
  // so ours is dropped.
  if (GdkPixbuf* icon = load_window_icon()) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  // This is what makes run return.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  return window;
}

// The order of the steps matters: names before GTK starts, scheme before the first load, window
// before view, and the load last.
Expected<void> GtkShell::build(const AppContext& context, Dispatcher& dispatcher) {
  // Stored first because create_window and the callbacks connected below read them.
  context_ = &context;
  dispatcher_ = &dispatcher;
  // GDK derives its default program class from the program name while it initialises, so the name
  // has to be set before gtk_init_check.
  g_set_prgname(kAutomationApplicationName);
  g_set_application_name(context.identity.product_name.c_str());
  // Unlike gtk_init, this returns when no display can be opened, so the caller gets a failure
  // instead of an ended process.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");

  WebKitWebContext* web_context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web_context, kScheme, &GtkShell::serve_asset, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Marks the scheme as a secure origin like https, so the page is not denied features reserved
  // for secure contexts; the next call lets it take part in cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (automation_enabled()) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  window_ = create_window();
  view_ = create_view(web_context);
  // A size request is a minimum, so the configured size is also the smallest the window can be
  // shrunk to.
  gtk_widget_set_size_request(GTK_WIDGET(view_), context.window.width, context.window.height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Dialogs, events and operations are connected before the page loads, because its first message
  // may already need them.
  dialogs_.set_owner(GTK_WINDOW(window_));
  events_.set_view(view_);
  operations_ =
      std::make_unique<ShellOperations>(context, GTK_WINDOW(window_), dialogs_, links_, events_);

  const std::string entry = std::string(kScheme) + "://localhost/" + context.window.entry;
  webkit_web_view_load_uri(view_, entry.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

}  // namespace
}  // namespace linux_shell

// Only constructs the object; GTK is initialised in build, which has to come before run.
std::unique_ptr<Shell> create_shell() {
  return std::make_unique<linux_shell::GtkShell>();
}

}  // namespace drovanta
