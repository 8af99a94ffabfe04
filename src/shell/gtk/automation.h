#pragma once

#include <webkit2/webkit2.h>

namespace drovanta::gtk_shell {

// Lets an automation session drive the given view, which must outlive the web context.
void allow_automation(WebKitWebContext* web_context, WebKitWebView** view);

}  // namespace drovanta::gtk_shell
