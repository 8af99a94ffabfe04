#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/json.h"

namespace drovanta {

// The page's side of the bridge is outside input: a message larger or deeper than these is
// refused before any code walks it (copies and dumps of a JSON value recurse per level).
inline constexpr std::size_t kMaxBridgeMessageBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxBridgeMessageDepth = 512;

// The refusal the page receives for anything that is not a well-formed message.
inline constexpr const char* kMalformedBridgeMessage = "malformed bridge message";

enum class BridgeCall { Invoke, Shell };

// One call from the page: a command of the command table, or an operation of the shell.
struct BridgeMessage {
  BridgeCall call = BridgeCall::Invoke;
  std::string name;  // the command's or the operation's name
  Json args = Json::object();
};

// Reads {"kind": "invoke", "command": NAME, "args": {...}} or
// {"kind": "shell", "op": NAME, "args": {...}}; "args" may be left out.
Expected<BridgeMessage> read_bridge_message(std::string_view text);

// Whether arrays and objects in the JSON text nest deeper than the limit. Works on the text
// alone (strings are skipped), so it is safe for any input and never recurses.
bool nests_deeper_than(std::string_view json_text, std::size_t limit);

}  // namespace drovanta
