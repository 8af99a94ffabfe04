#pragma once

#include <string>

namespace drovanta::linux_shell {

// Placed in the page before its own scripts: the bridge over WebKitGTK's script message handler.
const std::string& page_bridge_script();

}  // namespace drovanta::linux_shell
