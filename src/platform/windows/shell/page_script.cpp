#include "platform/windows/shell/page_script.h"

#include "host/bridge_script.h"

namespace drovanta::windows_shell {

// WebView2's web message channel carries text one way and JSON the other. Each call carries a
// number ("<id>:<message>"); its answer comes back as {id, ok, value|error}, and event batches
// as {events}, on the same channel, so they keep their order.
constexpr std::string_view kTransport = R"JS((deliver) => {
    if (!window.chrome || !window.chrome.webview) return null;
    const channel = window.chrome.webview;
    const calls = new Map();
    let lastCall = 0;
    channel.addEventListener('message', (event) => {
      const data = event.data;
      if (!data || typeof data !== 'object') return;
      if (Array.isArray(data.events)) {
        deliver(data.events);
        return;
      }
      const call = calls.get(data.id);
      if (!call) return;
      calls.delete(data.id);
      if (data.ok) {
        call.resolve(data.value);
      } else {
        call.reject(data.error);
      }
    });
    return (message) => {
      const text = JSON.stringify(message);
      const id = ++lastCall;
      return new Promise((resolve, reject) => {
        calls.set(id, { resolve, reject });
        channel.postMessage(`${id}:${text}`);
      });
    };
  })JS";

const std::string& page_bridge_script() {
  static const std::string script = bridge_script(kTransport);
  return script;
}

}  // namespace drovanta::windows_shell
