/*
 * Follows messages through PageBridge in both directions. Text from the page has the form
 * number:json; receive passes an invoke to the Dispatcher and a shell call to the shell callback,
 * and the reply goes back as JSON under the same number. Handlers also emit events through a
 * BatchingEventSink. Answers and event batches are recorded in the one list to_page_, so the tests
 * can check the order in which the page would see them.
 */
#include "host/page_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bridge_message.h"
#include "support/capture_diag.h"
#include "support/fake_services.h"

namespace drovanta {
namespace {

using std::chrono::milliseconds;

struct ShellCall {
  std::string name;
  Json args;
};

class PageBridgeTest : public ::testing::Test {
 protected:
  // dispatcher_ is given fakes_, and bridge_ is given dispatcher_ and events_, so the members
  // below must stay declared in that order.
  PageBridgeTest()
      : dispatcher_(make_table(), fakes_.services),
        bridge_(
            dispatcher_,
            [this](const std::string& name, const Json& args, const Reply& reply) {
              // Replies at once on the calling thread, with text that shows which operation was
              // asked for.
              shell_calls_.push_back({name, args});
              reply(Json("shell " + name));
            },
            events_, [this](const std::string& json) { to_page_.push_back(Json::parse(json)); }) {}

  CommandTable make_table() {
    CommandTable table;
    table.add("echo", Runs::Sync, [](const CommandArgs& args, Services&) -> Expected<Json> {
      auto value = args.get("x");
      if (!value) return value.failure();
      // The first star unwraps the result and the second the pointer to the argument, so any JSON
      // value is echoed as it came.
      return **value;
    });
    table.add("fails", Runs::Sync,
              [](const CommandArgs&, Services&) -> Expected<Json> { return fail("disk is full"); });
    // Emits progress and then ends, the way a download run does.
    table.add("run", Runs::Sync, [this](const CommandArgs&, Services&) -> Expected<Json> {
      events_.emit("download-progress", Json{{"n", 1}});
      events_.emit("download-progress", Json{{"n", 2}});
      return Json(nullptr);
    });
    table.add("run_async", Runs::Async, [this](const CommandArgs&, Services&) -> Expected<Json> {
      // Emitted from the task, so the event waits in the sink until the UI thread delivers it.
      events_.emit("verification-progress", Json{{"n", 1}});
      return Json("verified");
    });
    return table;
  }

  // Both reply shapes repeat the call's id. ok tells the page whether to read "value" or "error".
  static Json answer(long long id, Json value) {
    return Json{{"id", id}, {"ok", true}, {"value", std::move(value)}};
  }
  static Json refusal(long long id, const std::string& error) {
    return Json{{"id", id}, {"ok", false}, {"error", error}};
  }

  testing::FakeServices fakes_;
  std::vector<Json> to_page_;
  std::vector<ShellCall> shell_calls_;
  // Delivers the way the shell does: one message with the batch.
  BatchingEventSink events_{[](milliseconds) {},
                            [this](const std::string& batch) {
                              // The schedule callback above ignores its requests, so no timer
                              // sends a batch here. What arrives was flushed by the bridge ahead
                              // of an answer.
                              to_page_.push_back(Json::parse(R"({"events":)" + batch + "}"));
                            }};
  Dispatcher dispatcher_;
  PageBridge bridge_;
};

TEST_F(PageBridgeTest, ACommandIsDispatchedAndAnsweredUnderItsNumber) {
  bridge_.receive(R"(7:{"kind":"invoke","command":"echo","args":{"x":{"deep":[1,2]}}})");
  bridge_.receive(R"(8:{"kind":"invoke","command":"fails","args":{}})");
  // Left-out args are accepted; this call is refused for its unknown name.
  bridge_.receive(R"(9:{"kind":"invoke","command":"format_disk"})");
  EXPECT_EQ(to_page_,
            (std::vector<Json>{answer(7, Json{{"deep", {1, 2}}}), refusal(8, "disk is full"),
                               refusal(9, "Command format_disk not found")}));
}

TEST_F(PageBridgeTest, AShellCallGoesToTheShellOperations) {
  bridge_.receive(R"(12:{"kind":"shell","op":"window.minimize","args":{"a":1}})");
  ASSERT_EQ(shell_calls_.size(), 1u);
  EXPECT_EQ(shell_calls_[0].name, "window.minimize");
  EXPECT_EQ(shell_calls_[0].args, Json({{"a", 1}}));
  EXPECT_EQ(to_page_, std::vector<Json>{answer(12, "shell window.minimize")});
}

TEST_F(PageBridgeTest, MalformedAndOversizedMessagesAreRefusedUnderTheirNumber) {
  // The arrays sit inside args and the message object, so this nests two levels past the limit.
  std::string too_deep = "5:{\"kind\":\"invoke\",\"command\":\"echo\",\"args\":{\"x\":";
  too_deep += std::string(kMaxBridgeMessageDepth, '[') + std::string(kMaxBridgeMessageDepth, ']');
  too_deep += "}}";
  std::string too_large = "5:{\"kind\":\"invoke\",\"command\":\"echo\",\"args\":{\"x\":\"";
  // The string alone uses up the byte limit, and the text around it goes over.
  too_large += std::string(kMaxBridgeMessageBytes, 'a') + "\"}}";
  for (const std::string& text : {
           std::string("5:not json"),
           std::string("5:"),
           std::string("5:[1]"),
           std::string(R"(5:{"kind":"invoke"})"),
           std::string(R"(5:{"kind":"launch","command":"echo"})"),
           std::string(R"(5:{"kind":"shell","command":"window.close"})"),
           too_deep,
           too_large,
       }) {
    to_page_.clear();
    // The number is split off before the JSON is judged, so call 5 is answered with an error even
    // when the rest cannot be parsed. Without that answer the page would have nothing to end the
    // call with.
    bridge_.receive(text);
    EXPECT_EQ(to_page_, std::vector<Json>{refusal(5, kMalformedBridgeMessage)})
        << text.substr(0, 80);
  }
  EXPECT_TRUE(shell_calls_.empty());
}

TEST_F(PageBridgeTest, AMessageWithoutACallNumberCannotBeAnsweredAndIsDropped) {
  testing::CaptureDiag diag;
  // In turn: no number, an empty one, a letter before it, a sign, and 16 digits where 15 are
  // accepted. With no number to answer under, each leaves one diagnostic line instead.
  for (const char* text : {
           R"({"kind":"invoke","command":"echo","args":{"x":1}})",
           R"(:{"kind":"invoke","command":"echo","args":{"x":1}})",
           R"(x7:{"kind":"invoke","command":"echo","args":{"x":1}})",
           R"(-7:{"kind":"invoke","command":"echo","args":{"x":1}})",
           R"(1234567890123456:{"kind":"invoke","command":"echo","args":{"x":1}})",
       }) {
    bridge_.receive(text);
  }
  EXPECT_TRUE(to_page_.empty());
  EXPECT_EQ(diag.err().size(), 5u);
}

TEST_F(PageBridgeTest, EventsEmittedBeforeAnAnswerReachThePageFirst) {
  bridge_.receive(R"(3:{"kind":"invoke","command":"run"})");
  // Both events travel in one message ahead of the answer. The sink has to be flushed before the
  // reply is sent; otherwise the page would see call 3 finished and hear of its progress
  // afterwards.
  EXPECT_EQ(to_page_, (std::vector<Json>{
                          Json::parse(R"({"events":[["download-progress",{"n":1}],)"
                                      R"(["download-progress",{"n":2}]]})"),
                          answer(3, nullptr),
                      }));
}

TEST_F(PageBridgeTest, AnAsynchronousAnswerComesBackOnTheUiThreadAfterItsEvents) {
  bridge_.receive(R"(4:{"kind":"invoke","command":"run_async"})");
  // The handler is done after this, but its event and its result both stay queued until drain runs
  // on the test thread.
  fakes_.tasks.join_all();
  EXPECT_TRUE(to_page_.empty());  // answered only from the UI thread
  fakes_.ui.drain();
  EXPECT_EQ(to_page_, (std::vector<Json>{
                          Json::parse(R"({"events":[["verification-progress",{"n":1}]]})"),
                          answer(4, "verified"),
                      }));
}

TEST(CallNumberTest, SplitsTheNumberFromTheMessage) {
  auto numbered = split_call_number("42:{\"a\":1}");
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->id, 42);
  EXPECT_EQ(numbered->message, "{\"a\":1}");
  // Fifteen digits fit easily in a long long. An empty message passes the split; receive is what
  // refuses it, as the "5:" case above shows.
  auto largest = split_call_number("999999999999999:");
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->id, 999999999999999LL);
  EXPECT_EQ(largest->message, "");
}

}  // namespace
}  // namespace drovanta
