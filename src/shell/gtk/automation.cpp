/*
 * Two chained signal handlers give an automation session the launcher's own web view instead of a
 * new one: when the context reports a started session, the session gets the application's name and
 * version, and its later request for a view is answered from the caller's slot.
 */
#include "shell/gtk/automation.h"

namespace drovanta::gtk_shell {
namespace {

// The name WebKitWebDriver's capabilities ask for.
constexpr const char* kAutomationApplicationName = "drovanta-launcher";

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
  // The slot is read only when the session asks, so it may still be unfilled when allow_automation
  // takes its address.
  return *static_cast<WebKitWebView**>(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kAutomationApplicationName);
  webkit_application_info_set_version(info, DROVANTA_VERSION_MAJOR, DROVANTA_VERSION_MINOR,
                                      DROVANTA_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

}  // namespace

void allow_automation(WebKitWebContext* web_context, WebKitWebView** view) {
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace drovanta::gtk_shell
