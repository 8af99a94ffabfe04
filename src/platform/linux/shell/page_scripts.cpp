#include "platform/linux/shell/page_scripts.h"

#include "host/bridge_script.h"

namespace drovanta::linux_shell {

// WebKitGTK's script message handler answers each message with a promise of its reply (a JSON
// envelope); event batches come through a function the shell calls by evaluating script.
constexpr std::string_view kTransport = R"JS((deliver) => {
    const handler = window.webkit.messageHandlers.drovanta;
    Object.defineProperty(window, '__drovantaDeliver', { value: deliver });
    return (message) =>
      handler.postMessage(JSON.stringify(message)).then((text) => {
        const answer = JSON.parse(text);
        if (answer.ok) return answer.value;
        throw answer.error;
      });
  })JS";

const std::string& page_bridge_script() {
  static const std::string script = bridge_script(kTransport);
  return script;
}

}  // namespace drovanta::linux_shell
