#pragma once

#include <string>
#include <string_view>

namespace drovanta {

// The script placed in the page before its own scripts: the command bridge and event channel
// (window.drovanta), the drag-region handler, the native alert/confirm, and the link opener.
// Each shell gives the transport over its web view's message channel: a JavaScript function
// expression `(deliver) => post`, which wires incoming event batches to `deliver` and returns
// `post(message)`, a function sending one message and resolving with its answer's value
// (rejecting with the message string on failure), or null when the channel is missing.
std::string bridge_script(std::string_view transport);

}  // namespace drovanta
