/*
 * Turns text from the page into a checked call. Size and nesting are tested on the raw text first,
 * so the parser only sees input within the limits; then come the JSON itself, the kind and the
 * name. Each refusal carries the same message.
 */
#include "host/bridge_message.h"

namespace drovanta {

bool nests_deeper_than(std::string_view json_text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : json_text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        // The character after a backslash is skipped, so an escaped quote does not end the string
        // and brackets behind it stay uncounted.
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth is unsigned, so a stray closing bracket at zero must not lower it.
      --depth;
    }
  }
  return false;
}

Expected<BridgeMessage> read_bridge_message(std::string_view text) {
  if (text.size() > kMaxBridgeMessageBytes || nests_deeper_than(text, kMaxBridgeMessageDepth)) {
    return fail(kMalformedBridgeMessage);
  }
  // JSON has no raw NUL, and the reader would take one for the end of the text, accepting
  // whatever follows it unread.
  if (text.find('\0') != std::string_view::npos) return fail(kMalformedBridgeMessage);
  // With exceptions off, invalid JSON yields a discarded value, which is not an object and is
  // refused below.
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) return fail(kMalformedBridgeMessage);

  auto text_field = [&](const char* key) -> const std::string* {
    auto found = message.find(key);
    return found != message.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                        : nullptr;
  };
  const std::string* kind = text_field("kind");
  if (kind == nullptr) return fail(kMalformedBridgeMessage);

  BridgeMessage read;
  const std::string* name = nullptr;
  if (*kind == "invoke") {
    read.call = BridgeCall::Invoke;
    name = text_field("command");
  } else if (*kind == "shell") {
    read.call = BridgeCall::Shell;
    name = text_field("op");
  }
  // Covers both an unknown kind and a missing or non-string name.
  if (name == nullptr) return fail(kMalformedBridgeMessage);
  read.name = *name;
  if (auto args = message.find("args"); args != message.end()) read.args = std::move(*args);
  return read;
}

}  // namespace drovanta
