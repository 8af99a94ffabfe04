/*
 * Covers CommandTable and Dispatcher with three small commands and fake services. A Sync handler
 * runs and answers inside dispatch; an Async one runs as a task and its reply is queued for the UI
 * thread. The tests play the UI thread themselves: tasks.join_all waits for the tasks and ui.drain
 * then runs the queued replies, so an async result is there only after both calls, in that order.
 */
#include "host/dispatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>

#include "support/fake_services.h"

namespace drovanta {
namespace {

using testing::FakeServices;

// An empty result means no reply has come yet; a filled one holds either the value or the error.
// thread is the one the reply ran on.
struct Answer {
  std::optional<Expected<Json>> result;
  std::thread::id thread;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // fakes_ is declared before dispatcher_, so its services exist when the dispatcher is given
  // them.
  DispatcherTest() : dispatcher_(make_table(), fakes_.services) {}

  static CommandTable make_table() {
    CommandTable table;
    // A failed argument lookup is passed on unchanged, so the failure text starts in CommandArgs,
    // not in the handler.
    table.add("echo_dir", Runs::Sync, [](const CommandArgs& args, Services&) -> Expected<Json> {
      auto dir = args.string("installDir");
      if (!dir) return dir.failure();
      return Json(*dir);
    });
    table.add("slow_twice", Runs::Async, [](const CommandArgs& args, Services&) -> Expected<Json> {
      auto value = args.get("n");
      if (!value) return value.failure();
      return Json((*value)->get<int>() * 2);
    });
    table.add("always_fails", Runs::Async,
              [](const CommandArgs&, Services&) -> Expected<Json> { return fail("disk is full"); });
    return table;
  }

  Answer call(const std::string& name, Json args) {
    Answer answer;
    dispatcher_.dispatch(name, std::move(args), [&answer](Expected<Json> result) {
      answer.result.emplace(std::move(result));
      answer.thread = std::this_thread::get_id();
    });
    return answer;
  }

  FakeServices fakes_;
  Dispatcher dispatcher_;
};

TEST(CommandTable, ANameRegisteredTwiceStopsTheStartKeepingTheFirstHandler) {
  CommandTable table;
  table.add("echo", Runs::Sync,
            [](const CommandArgs&, Services&) -> Expected<Json> { return Json(1); });
  // The second entry differs in where it runs, so finding Sync afterwards shows that the first one
  // was kept.
  EXPECT_THROW(table.add("echo", Runs::Async,
                         [](const CommandArgs&, Services&) -> Expected<Json> { return Json(2); }),
               std::logic_error);
  // Ends the test on null, before the next line dereferences the pointer.
  ASSERT_NE(table.find("echo"), nullptr);
  EXPECT_EQ(table.find("echo")->runs, Runs::Sync);
}

TEST_F(DispatcherTest, UnknownCommandIsRefusedByName) {
  Answer answer = call("format_disk", Json::object());
  ASSERT_TRUE(answer.result.has_value());
  ASSERT_FALSE(*answer.result);
  EXPECT_EQ(answer.result->error(), "Command format_disk not found");
}

TEST_F(DispatcherTest, BadArgumentsFailBeforeTheHandlerNamingKeyAndCommand) {
  struct Case {
    Json args;
    std::string reason_fragment;
  };
  // The cases are an absent key, a wrong type, an explicit null, and arguments that are not an
  // object at all. Even the last must name the key that was asked for. The refusal arises at the
  // handler's args.string call, before it uses the value.
  for (const Case& c :
       {Case{Json::object(), "missing"}, Case{Json{{"installDir", 42}}, "string"},
        Case{Json{{"installDir", nullptr}}, "null"}, Case{Json::array(), "object"}}) {
    Answer answer = call("echo_dir", c.args);
    ASSERT_TRUE(answer.result.has_value()) << c.args;
    ASSERT_FALSE(*answer.result) << c.args;
    const std::string& message = answer.result->error();
    EXPECT_NE(message.find("installDir"), std::string::npos) << message;
    EXPECT_NE(message.find("echo_dir"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason_fragment), std::string::npos) << message;
  }
}

TEST_F(DispatcherTest, SynchronousCommandAnswersInPlaceOnTheCallingThread) {
  Answer answer = call("echo_dir", Json{{"installDir", "/games/drovanta"}});
  ASSERT_TRUE(answer.result.has_value());
  ASSERT_TRUE(*answer.result);
  EXPECT_EQ(answer.result->value(), Json("/games/drovanta"));
  EXPECT_EQ(answer.thread, std::this_thread::get_id());
  // drain returns how many queued calls it ran; 0 shows that the reply did not pass through the UI
  // queue.
  EXPECT_EQ(fakes_.ui.drain(), 0);
}

TEST_F(DispatcherTest, AsynchronousCommandRunsAsATaskAndAnswersOnTheUiThread) {
  Answer answer = call("slow_twice", Json{{"n", 21}});
  EXPECT_FALSE(answer.result.has_value()) << "answered before the task ran";
  // The task has finished after this, yet its reply is only queued. drain runs it on the test
  // thread, which is why the thread ids match below.
  fakes_.tasks.join_all();
  EXPECT_FALSE(answer.result.has_value()) << "answered off the UI thread";
  EXPECT_EQ(fakes_.ui.drain(), 1);
  ASSERT_TRUE(answer.result.has_value());
  ASSERT_TRUE(*answer.result);
  EXPECT_EQ(answer.result->value(), Json(42));
  EXPECT_EQ(answer.thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, FailingCommandAnswersWithItsMessageItself) {
  Answer answer = call("always_fails", Json::object());
  fakes_.tasks.join_all();
  fakes_.ui.drain();
  ASSERT_TRUE(answer.result.has_value());
  ASSERT_FALSE(*answer.result);
  // The handler's text arrives as it was given, with no command name or prefix added.
  EXPECT_EQ(answer.result->error(), "disk is full");
}

TEST_F(DispatcherTest, ConcurrentAsynchronousCallsAnswerEachOnTheirOwn) {
  Answer first = call("slow_twice", Json{{"n", 1}});
  Answer second = call("slow_twice", Json{{"n", 2}});
  // The tasks may finish in either order. Each reply goes to the callback of its own call, so 1
  // gives 2 and 2 gives 4.
  fakes_.tasks.join_all();
  EXPECT_EQ(fakes_.ui.drain(), 2);
  EXPECT_EQ(first.result->value(), Json(2));
  EXPECT_EQ(second.result->value(), Json(4));
}

}  // namespace
}  // namespace drovanta
