/*
 * Checks how read_bridge_message turns text from the page into a call kind, a name and arguments,
 * and what it refuses. An invoke is named by "command" and a shell call by "op"; refused input
 * gives one fixed error. Nesting is tried both at its limit and one level past it.
 */
#include "host/bridge_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drovanta {
namespace {

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// args is pasted in as raw JSON, and the object around it adds one nesting level.
std::string invoke_with_args(const std::string& args) {
  return R"({"kind":"invoke","command":"c","args":)" + args + "}";
}

TEST(BridgeMessage, ReadsCallsOfBothKinds) {
  auto invoke =
      read_bridge_message(R"({"kind":"invoke","command":"fetch_manifest","args":{"a":1}})");
  ASSERT_TRUE(invoke) << invoke.error();
  EXPECT_EQ(invoke->call, BridgeCall::Invoke);
  EXPECT_EQ(invoke->name, "fetch_manifest");
  EXPECT_EQ(invoke->args.dump(), R"({"a":1})");

  auto shell = read_bridge_message(R"({"kind":"shell","op":"window.close"})");
  ASSERT_TRUE(shell) << shell.error();
  EXPECT_EQ(shell->call, BridgeCall::Shell);
  EXPECT_EQ(shell->name, "window.close");
  // Arguments left out of the message read as an empty object.
  EXPECT_EQ(shell->args, Json::object());
}

TEST(BridgeMessage, RefusesWhatIsNotAWellFormedMessage) {
  const std::vector<std::string> refused = {
      "",
      "not json",
      "[]",
      R"({"command":"c"})",
      R"({"kind":"invoke"})",
      R"({"kind":"invoke","command":7})",
      R"({"kind":"shell","command":"c"})",
      R"({"kind":"other","command":"c"})",
      R"({"kind":1,"command":"c"})",
      // The JSON reader would stop at the NUL and accept the message before it.
      std::string(R"({"kind":"shell","op":"window.close"})") + '\0' + "{{{",
      invoke_with_args(nested_arrays(100'000)),
      // One level is the message object itself.
      invoke_with_args(nested_arrays(kMaxBridgeMessageDepth)),
      invoke_with_args("\"" + std::string(kMaxBridgeMessageBytes, 'x') + "\""),
  };
  for (const auto& text : refused) {
    // Some inputs are very long, so the trace shows just the first 60 characters.
    SCOPED_TRACE(text.substr(0, 60));
    auto read = read_bridge_message(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "malformed bridge message");
  }
}

TEST(BridgeMessage, TakesNestingUpToTheLimitAndIgnoresBracketsInStrings) {
  // The arrays plus the message object meet the depth limit exactly.
  auto deepest = read_bridge_message(invoke_with_args(nested_arrays(kMaxBridgeMessageDepth - 1)));
  EXPECT_TRUE(deepest);
  // The escaped quote must not be taken for the end of the string, nor the brackets for nesting.
  // Once the escape is read the value has 10,000 brackets, a quote and a brace: 10,002 characters.
  const std::string brackets = "\"" + std::string(10'000, '[') + "\\\"{\"";
  auto quoted = read_bridge_message(invoke_with_args("[" + brackets + "]"));
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted->args[0].get<std::string>().size(), 10'002u);
}

}  // namespace
}  // namespace drovanta
