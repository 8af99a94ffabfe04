#pragma once

namespace drovanta::linux_shell {

// Placed in the page before its own scripts: the command bridge and event channel
// (window.drovanta), the drag-region handler, the native alert/confirm, and the link opener.
extern const char* const kBridgeScript;

}  // namespace drovanta::linux_shell
