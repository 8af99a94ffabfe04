#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/dispatcher.h"
#include "host/batching_event_sink.h"

namespace drovanta {

// The native end of the page's channel (see host/bridge_script.h), free of web view types: each
// shell gives it only the way to post a JSON message to the page. The page posts
// "<call number>:<bridge message>"; each call is answered once with
// {"id": number, "ok": true, "value": ...} or {"id": number, "ok": false, "error": message},
// and events travel as {"events": [[name, payload], ...]}. Everything runs on the UI thread.
class PageBridge {
 public:
  // Posts one JSON message to the page.
  using PostToPage = std::function<void(const std::string& json)>;
  // Runs one of the shell's own operations (window, dialogs, links, events).
  using ShellOperation =
      std::function<void(const std::string& name, const Json& args, const Reply& reply)>;

  PageBridge(Dispatcher& dispatcher, ShellOperation shell, BatchingEventSink& events,
             PostToPage post)
      : dispatcher_(dispatcher),
        shell_(std::move(shell)),
        events_(events),
        post_(std::move(post)) {}

  // Handles one message from the page.
  void receive(std::string_view text);

 private:
  Reply answer_for(long long id);

  Dispatcher& dispatcher_;
  ShellOperation shell_;
  BatchingEventSink& events_;
  PostToPage post_;
};

// The message that carries one batch of events (a JSON array of [name, payload] pairs).
std::string events_message(const std::string& batch);

// The call number in front of a message and the message itself; nothing when the text does not
// start with one (such a message cannot be answered).
struct NumberedMessage {
  long long id;
  std::string_view message;
};
std::optional<NumberedMessage> split_call_number(std::string_view text);

}  // namespace drovanta
