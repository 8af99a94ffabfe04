#pragma once

namespace drovanta::windows_shell {

// Placed in the page before its own scripts: the command bridge and event channel
// (window.drovanta) over the web view's message channel, the drag-region handler, the native
// alert/confirm, and the link opener. The page sees the same interface as with the other shell.
extern const char* const kBridgeScript;

}  // namespace drovanta::windows_shell
