#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace drovanta::linux_shell {

// Placed in the page before its own scripts: the bridge over WebKitGTK's script message handler.
const std::string& page_bridge_script();

// Hands one JSON message (an answer or an event batch) to the page's bridge. UI thread only.
void post_to_page(WebKitWebView* view, const std::string& json);

}  // namespace drovanta::linux_shell
