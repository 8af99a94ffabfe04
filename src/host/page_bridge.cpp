#include "host/page_bridge.h"

#include "platform/diag.h"
#include "host/bridge_message.h"

namespace drovanta {
namespace {

// The page numbers its calls from 1; past 15 digits a number would not survive the trip
// through a JavaScript number.
constexpr std::size_t kMaxCallNumberDigits = 15;

std::string answer_text(long long id, const Expected<Json>& result) {
  Json answer = result ? Json{{"id", id}, {"ok", true}, {"value", result.value()}}
                       : Json{{"id", id}, {"ok", false}, {"error", result.error()}};
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string events_message(const std::string& batch) {
  return "{\"events\":" + batch + "}";
}

std::optional<NumberedMessage> split_call_number(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > kMaxCallNumberDigits) {
    return std::nullopt;
  }
  long long id = 0;
  for (char c : text.substr(0, colon)) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  return NumberedMessage{id, text.substr(colon + 1)};
}

Reply PageBridge::answer_for(long long id) {
  BatchingEventSink* events = &events_;
  PostToPage post = post_;
  return [events, post, id](Expected<Json> result) {
    // Events emitted before the answer must reach the page before it: a run's last events
    // would otherwise be applied after the page has already handled the run's end.
    events->deliver_pending();
    post(answer_text(id, result));
  };
}

void PageBridge::receive(std::string_view text) {
  auto numbered = split_call_number(text);
  if (!numbered) {
    diag::err(std::string("Ignored a page message without a call number: ") +
              kMalformedBridgeMessage);
    return;
  }
  Reply answer = answer_for(numbered->id);
  auto message = read_bridge_message(numbered->message);
  if (!message) {
    answer(message.failure());
    return;
  }
  if (message->call == BridgeCall::Invoke) {
    dispatcher_.dispatch(message->name, std::move(message->args), answer);
  } else {
    shell_(message->name, message->args, answer);
  }
}

}  // namespace drovanta
