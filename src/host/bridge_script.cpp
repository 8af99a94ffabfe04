/*
 * Builds the script that gives the page its side of the bridge: two fixed pieces of JavaScript
 * with the shell's channel expression between them. In the page, a call is filed as a promise
 * under its number and sent; the receive handler then either settles that promise or hands an
 * event batch to the listeners. The drag, alert, confirm and link handlers all go through the same
 * shell call, so their operation names have to match those the native side accepts.
 */
#include "host/bridge_script.h"

namespace drovanta {
namespace {

// The check at the top makes a second run in the same page do nothing, so handlers are not
// installed twice. Each listen call makes its own entry, so one callback registered twice runs
// twice and each returned function removes only its own. Delivery walks a copy of the set, so
// listeners may add or remove entries meanwhile, and one that throws does not stop the rest. The
// text ends in an open parenthesis that the second piece closes.
constexpr std::string_view kBeforeTransport = R"JS((() => {
  if (window.drovanta) return;

  const listeners = new Map();
  const listen = (event, callback) => {
    if (typeof callback !== 'function') throw new TypeError('listen needs a callback');
    let entries = listeners.get(event);
    if (!entries) listeners.set(event, (entries = new Set()));
    const entry = { callback };
    entries.add(entry);
    return () => entries.delete(entry);
  };
  // Native code delivers events in batches: [[name, payload], ...], in emission order.
  const deliver = (batch) => {
    for (const [event, payload] of batch) {
      const entries = listeners.get(event);
      if (!entries) continue;
      for (const entry of [...entries]) {
        try {
          entry.callback(payload);
        } catch (error) {
          console.error(`listener of ${event} failed:`, error);
        }
      }
    }
  };

  // The shell's channel: send(text) posts one message to native code; receive(handler) hands
  // every message from native code to the handler.
  const channel = ()JS";

// Each call carries a number ("<id>:<message>"); its answer comes back as {id, ok, value|error},
// and event batches as {events}, on the same channel, so they keep their order.
constexpr std::string_view kAfterTransport = R"JS()();
  if (!channel) return;
  const calls = new Map();
  let lastCall = 0;
  channel.receive((data) => {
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
  const post = (message) => {
    const text = JSON.stringify(message);
    const id = ++lastCall;
    return new Promise((resolve, reject) => {
      calls.set(id, { resolve, reject });
      channel.send(`${id}:${text}`);
    });
  };
  const shell = (op, args = {}) => post({ kind: 'shell', op, args });

  const drovanta = Object.freeze({
    invoke: (command, args = {}) => post({ kind: 'invoke', command, args }),
    listen,
    shell,
    window: Object.freeze({
      minimize: () => shell('window.minimize'),
      close: () => shell('window.close'),
      startDragging: () => shell('window.start_dragging'),
      toggleMaximize: () => shell('window.toggle_maximize'),
      innerSize: () => shell('window.inner_size'),
      title: () => shell('window.title'),
    }),
  });
  Object.defineProperty(window, 'drovanta', { value: drovanta });

  // Only an element that itself carries the mark moves the window, not its children.
  document.addEventListener('mousedown', (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element)) return;
    if (!target.hasAttribute('data-drovanta-drag-region')) return;
    event.preventDefault();
    shell(event.detail === 2 ? 'window.toggle_maximize' : 'window.start_dragging').catch(
      (error) => console.error(error));
  }, true);

  // alert shows a native box and returns at once; confirm answers with a promise.
  window.alert = (message) => {
    shell('dialog.message', { message: String(message ?? '') }).catch((error) =>
      console.error(error));
  };
  window.confirm = (message) => shell('dialog.confirm', { message: String(message ?? '') });

  // Links meant for a new window open in the user's browser instead of the launcher.
  document.addEventListener('click', (event) => {
    if (event.button !== 0 || event.altKey || event.metaKey || event.defaultPrevented) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, location.href);
    } catch {
      return;
    }
    if (url.origin === location.origin) return;
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    shell('opener.open_url', { url: url.href }).catch((error) => console.error(error));
  }, true);
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view channel) {
  std::string script(kBeforeTransport);
  // Inserted unescaped as code: the pieces around it wrap the expression in parentheses and call
  // it at once. If that call returns null, the script stops there and window.drovanta is not
  // defined.
  script += channel;
  // A first call to close the window is sent as 1:{"kind":"shell","op":"window.close","args":{}}.
  // The promise is filed before sending, so even an immediate answer finds it, and removed before
  // it settles, so a repeated answer is ignored.
  script += kAfterTransport;
  return script;
}

}  // namespace drovanta
