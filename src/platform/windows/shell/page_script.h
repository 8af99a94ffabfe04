#pragma once

#include <string>

namespace drovanta::windows_shell {

// Placed in the page before its own scripts: the bridge over WebView2's web message channel.
// The page sees the same interface as with the other shell.
const std::string& page_bridge_script();

}  // namespace drovanta::windows_shell
