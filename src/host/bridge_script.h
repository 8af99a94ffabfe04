#pragma once

#include <string>
#include <string_view>

namespace drovanta {

// The script placed in the page before its own scripts: the command bridge and event channel
// (window.drovanta) over numbered messages, the drag-region handler, the native alert/confirm,
// and the link opener. Each shell gives only its web view's channel: a JavaScript function
// expression `() => ({ send(text), receive(handler) })`, or null where the channel is missing.
// Native code answers each "<id>:<message>" with {"id", "ok", "value"|"error"} and sends event
// batches as {"events": [[name, payload], ...]} (see host/page_bridge.h).
std::string bridge_script(std::string_view channel);

}  // namespace drovanta
