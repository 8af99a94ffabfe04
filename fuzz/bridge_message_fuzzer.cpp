// Feeds arbitrary bytes to the bridge message reader and checks it against the JSON parser: the
// text depth scan agrees with the real nesting, nothing deeper than the limit gets through, and
// an accepted message holds exactly what the text says. The input also becomes a command name
// inside a message nested right at the limit and one level past it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/bridge_message.h"
#include "require.h"

namespace {

using namespace drovanta;

// The parser's own view of nesting, from its event stream (the SAX parser keeps its stack on the
// heap, so any depth is safe).
class DepthCounter {
 public:
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool key(std::string&) { return true; }
  bool start_object(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  std::size_t deepest() const { return deepest_; }

 private:
  bool open() {
    if (++depth_ > deepest_) deepest_ = depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  std::size_t deepest_ = 0;
};

void check_accepted(std::string_view text, const BridgeMessage& read) {
  Json message = Json::parse(text, nullptr, false);
  require(message.is_object(), "accepted text is a JSON object");
  const char* name_key = read.call == BridgeCall::Invoke ? "command" : "op";
  require(message.at("kind") == (read.call == BridgeCall::Invoke ? "invoke" : "shell"), "kind");
  require(message.at(name_key) == read.name, "name is the text's");
  if (message.contains("args")) {
    require(message.at("args") == read.args, "args are the text's");
  } else {
    require(read.args == Json::object(), "missing args read as an empty object");
  }
  // The shell answers and logs with these; they must survive a dump and read back the same.
  require(Json::parse(Json(read.name).dump()) == read.name, "name dumps");
  auto args_text = read.args.dump();
  require(Json::parse(args_text) == read.args, "args dump and read back");
  require(!nests_deeper_than(args_text, kMaxBridgeMessageDepth - 1), "args within the limit");
}

void read_raw(std::string_view text) {
  auto read = read_bridge_message(text);
  if (!read) {
    require(read.error() == kMalformedBridgeMessage, "one refusal text");
  }

  DepthCounter counter;
  bool is_json = Json::sax_parse(text, &counter, Json::input_format_t::json, true, false);
  if (is_json) {
    // The parser takes a NUL byte for the end of the input; the scan reads on past it.
    const bool parser_stops_early = text.find('\0') != std::string_view::npos;
    std::size_t depth = counter.deepest();
    std::size_t below = depth == 0 ? 0 : depth - 1;
    for (std::size_t limit : {std::size_t{0}, below, depth, depth + 1, kMaxBridgeMessageDepth}) {
      bool scanned_deeper = nests_deeper_than(text, limit);
      if (depth > limit) {
        require(scanned_deeper, "the scan sees the nesting the parser sees");
      } else if (!parser_stops_early) {
        require(!scanned_deeper, "the scan agrees with the parser");
      }
    }
    if (depth > kMaxBridgeMessageDepth) require(!read, "too deep is refused");
  }
  if (read) {
    require(text.find('\0') == std::string_view::npos, "a text with a NUL byte is refused");
    require(is_json, "accepted text is JSON");
    check_accepted(text, *read);
  }
}

// {"kind":"invoke","command":<input as a JSON string>,"args":[[...[0]...]]}: the object plus
// `arrays` levels.
std::string nested_message(const std::string& quoted_name, std::size_t arrays) {
  std::string text = R"({"kind":"invoke","command":)" + quoted_name + R"(,"args":)";
  text.append(arrays, '[');
  text += '0';
  text.append(arrays, ']');
  text += '}';
  return text;
}

void read_at_limit(std::string_view input) {
  // The input becomes the name string, so brackets and escaped quotes of its own sit in front
  // of the nesting and the scan must step over them; bytes that are not UTF-8 become U+FFFD.
  std::string quoted =
      Json(std::string(input)).dump(-1, ' ', false, Json::error_handler_t::replace);
  const std::size_t arrays = kMaxBridgeMessageDepth - 1;
  require(!nests_deeper_than(nested_message(quoted, arrays), kMaxBridgeMessageDepth),
          "a message at the depth limit passes the scan");
  auto past_limit = read_bridge_message(nested_message(quoted, arrays + 1));
  require(!past_limit && past_limit.error() == kMalformedBridgeMessage,
          "a message one level past the limit is refused");
}

}  // namespace

// Reading a message at the limit in full costs ten times the rest of a run, so it is done once;
// what varies with the input (the scan) is checked on every run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::size_t arrays = kMaxBridgeMessageDepth - 1;
  auto at_limit = read_bridge_message(nested_message(R"("[{\"}]\\")", arrays));
  require(at_limit.ok(), "a message at the depth limit is read");
  require(at_limit->name == "[{\"}]\\", "the name at the limit");
  require(at_limit->args.dump() == std::string(arrays, '[') + "0" + std::string(arrays, ']'),
          "the args at the limit");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_raw(bytes);
  read_at_limit(bytes);
  return 0;
}
