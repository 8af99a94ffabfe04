#include "shell/gtk/page_view.h"

#include "host/bridge_script.h"
#include "host/page_background.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/page_scheme.h"

namespace drovanta::gtk_shell {
namespace {

constexpr const char* kMessageHandler = "drovanta";

// WebKitGTK's script message handler carries text to native code; answers and event batches
// come back through a function that the shell calls by evaluating script. Native code never
// keeps a JavaScript value of the message past the handler: the context it belongs to is the
// web engine's own and may go away while a command runs.
constexpr std::string_view kChannel = R"JS(() => {
    const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.drovanta;
    if (!handler) return null;
    return {
      send: (text) => handler.postMessage(text),
      receive: (deliver) => Object.defineProperty(window, '__drovantaReceive', { value: deliver }),
    };
  })JS";

// The window only ever shows the launcher's own page: a dropped file or a stray link must not
// replace it, and nothing opens a second window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && kPageOrigin.contains(uri)) return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void PageView::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                          gpointer self) {
  // Read at once: the value lives in the engine's context, not ours.
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  static_cast<PageView*>(self)->receive_(text != nullptr ? text : "");
  g_free(text);
}

void PageView::create(WebKitWebContext* web_context, bool automated, Receive receive) {
  receive_ = std::move(receive);
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const std::string script = bridge_script(kChannel);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(content.get(),
                   (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler(content.get(), kMessageHandler);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                       "user-content-manager", content.get(),
                                       "is-controlled-by-automation", automated, nullptr));

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_zoom_text_only(settings, FALSE);
  // The page is 2D only; software compositing keeps its canvas animation smooth where GPU
  // compositing falls back to slow read-backs (virtual displays, old drivers) and uses less memory.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Shown until the page paints: the page's own colour rather than WebKit's white.
  const GdkRGBA background{kPageBackground.red / 255.0, kPageBackground.green / 255.0,
                           kPageBackground.blue / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

void PageView::load(const std::string& uri) {
  webkit_web_view_load_uri(view_, uri.c_str());
}

void PageView::post_json(const std::string& json) {
  if (view_ == nullptr) return;
  // JSON is valid script source.
  const std::string script = "window.__drovantaReceive && window.__drovantaReceive(" + json + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace drovanta::gtk_shell
