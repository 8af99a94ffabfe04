#include "platform/linux/shell/page_scripts.h"

#include "host/bridge_script.h"

namespace drovanta::linux_shell {

// WebKitGTK's script message handler carries text to the shell, each call numbered
// ("<id>:<message>"). The shell answers by evaluating script that hands the page
// {id, ok, value|error}, and event batches as {events}, through one function, so they keep their
// order. No JavaScript value is made on the shell's side: WebKitGTK serialises a reply in the
// context it shares at that moment, whatever context the value came from, and replaces that
// context after 10 s idle; a late reply mixed two engines and crashed the launcher later.
constexpr std::string_view kTransport = R"JS((deliver) => {
    const handler = window.webkit && window.webkit.messageHandlers.drovanta;
    if (!handler) return null;
    const calls = new Map();
    let lastCall = 0;
    const receive = (data) => {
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
    };
    Object.defineProperty(window, '__drovantaReceive', { value: receive });
    return (message) => {
      const text = JSON.stringify(message);
      const id = ++lastCall;
      return new Promise((resolve, reject) => {
        calls.set(id, { resolve, reject });
        handler.postMessage(`${id}:${text}`);
      });
    };
  })JS";

const std::string& page_bridge_script() {
  static const std::string script = bridge_script(kTransport);
  return script;
}

void post_to_page(WebKitWebView* view, const std::string& json) {
  // JSON is valid script source. Evaluated without a result callback: nothing comes back to be
  // turned into a JavaScript value on this side.
  std::string script = "window.__drovantaReceive && window.__drovantaReceive(" + json + ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace drovanta::linux_shell
