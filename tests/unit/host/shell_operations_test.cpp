/*
 * Checks what each kind of shell operation does with a granted and an ungranted name, using fake
 * services and a fake window in place of the real ones. A test starts an operation through run(),
 * which hands back the answer if it came at once, then looks at what the fakes recorded.
 * Confirmation boxes are the exception: their answer comes later, by way of a task and then the UI
 * thread, so that test calls the operations directly and moves both along itself.
 */
#include "host/shell_operations.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "support/fake_services.h"

namespace drovanta {
namespace {

struct FakeWindow : WindowControl {
  // Keeps the order of the calls, so a test can tell both which control was reached and when.
  std::vector<std::string> calls;
  WindowState shown;
  void minimize() override { calls.push_back("minimize"); }
  void close() override { calls.push_back("close"); }
  void start_dragging() override { calls.push_back("start_dragging"); }
  void toggle_maximize() override { calls.push_back("toggle_maximize"); }
  WindowState state() override { return shown; }
};

class ShellOperationsTest : public ::testing::Test {
 protected:
  ShellOperationsTest() {
    // operations_ already exists when this body runs, so the grants and the window state set here
    // count only because they are read when an operation runs.
    context_.granted_operations = granted_shell_operations();
    window_.shown.title = "Drovanta Launcher";
    window_.shown.inner_width = 1600;
    window_.shown.inner_height = 900;
    // 1.25 has an exact binary form, so the later comparison for equality is exact.
    window_.shown.scale_factor = 1.25;
  }

  // The answer, when one was given before returning.
  std::optional<Expected<Json>> run(const std::string& operation, Json args = Json::object()) {
    std::optional<Expected<Json>> answer;
    // The callback refers to the local `answer`, so run() suits only operations that answer before
    // returning. One that answers later would write to a variable that is gone. An empty optional
    // means that no answer came in time.
    operations_.run(operation, args, [&answer](Expected<Json> result) { answer.emplace(result); });
    return answer;
  }

  testing::FakeServices fakes_;
  AppContext context_{{}, {}, {}, AssetTable({})};
  FakeWindow window_;
  ShellOperations operations_{context_, window_, fakes_.services};
};

TEST_F(ShellOperationsTest, OperationsNotGrantedToTheWindowAreRefused) {
  for (const char* operation :
       {"fs.read_text_file", "shell.execute", "window.set_size", "webview.print", "http.fetch"}) {
    auto answer = run(operation);
    // Two layers are checked: the optional says whether an answer came at all, the Expected inside
    // it whether that answer is a success.
    ASSERT_TRUE(answer) << operation;
    ASSERT_FALSE(*answer) << operation;
    EXPECT_EQ(answer->error(),
              std::string("shell operation ") + operation + " is not allowed for window main");
  }
  // Two of the refused names look like window calls, so this shows that the refusal comes before
  // the window is touched.
  EXPECT_TRUE(window_.calls.empty());
}

TEST_F(ShellOperationsTest, TheWindowControlsReachTheWindow) {
  for (const char* operation :
       {"window.minimize", "window.start_dragging", "window.toggle_maximize", "window.close"}) {
    auto answer = run(operation);
    ASSERT_TRUE(answer && *answer) << operation;
    // These operations have no result to give, so success is a JSON null.
    EXPECT_EQ(answer->value(), Json(nullptr)) << operation;
  }
  EXPECT_EQ(window_.calls,
            (std::vector<std::string>{"minimize", "start_dragging", "toggle_maximize", "close"}));
}

// Every granted operation answers: with its result, or with an error that names it and says
// that the launcher does not provide it; never with the refusal meant for what is not granted.
TEST_F(ShellOperationsTest, EveryGrantedOperationHasAHandler) {
  // Operations that are granted but answer with the "not available" error. One that gains a real
  // handler has to leave this list, or the test fails.
  const std::set<std::string> unavailable{"window.theme",
                                          "window.current_monitor",
                                          "window.primary_monitor",
                                          "window.available_monitors",
                                          "window.monitor_from_point",
                                          "window.cursor_position",
                                          "window.get_all_windows",
                                          "dialog.open",
                                          "dialog.save",
                                          "opener.reveal_item_in_dir",
                                          "app.shell_version",
                                          "app.bundle_type",
                                          "path.resolve_directory",
                                          "path.resolve",
                                          "path.normalize",
                                          "path.join",
                                          "path.dirname",
                                          "path.extname",
                                          "path.basename",
                                          "path.is_absolute"};
  // With no grants the loop below would check nothing and still pass.
  ASSERT_FALSE(context_.granted_operations.empty());
  for (const std::string& operation : context_.granted_operations) {
    if (operation == "dialog.confirm" || operation == "dialog.ask") continue;  // answers later
    // One set of arguments serves the whole loop: "url" is what opener.open_url needs and "event"
    // what event.emit needs.
    auto answer = run(operation, Json{{"url", "https://example.com"}, {"event", "x"}});
    ASSERT_TRUE(answer) << operation;
    if (unavailable.count(operation) != 0) {
      ASSERT_FALSE(*answer) << operation;
      EXPECT_EQ(answer->error(),
                "shell operation " + operation + " is not available in this launcher");
    } else {
      // The message is only evaluated when the expectation fails, so error() is not called on a
      // successful answer.
      EXPECT_TRUE(*answer) << operation << ": " << answer->error();
    }
  }
  // The reverse check. The loop above goes through the grants, so it would not notice a name
  // listed as unavailable that is no longer granted.
  for (const std::string& operation : unavailable) {
    EXPECT_EQ(context_.granted_operations.count(operation), 1u) << operation;
  }
}

TEST_F(ShellOperationsTest, StateQueriesAnswerFromTheWindow) {
  struct Case {
    const char* operation;
    Json expected;
  };
  for (const Case& c : {
           Case{"window.title", "Drovanta Launcher"},
           Case{"window.inner_size", Json{{"width", 1600}, {"height", 900}}},
           Case{"window.scale_factor", 1.25},
           Case{"window.is_resizable", false},
           Case{"window.is_decorated", false},
           Case{"window.is_closable", true},
           Case{"window.is_maximizable", true},
       }) {
    auto answer = run(c.operation);
    ASSERT_TRUE(answer && *answer) << c.operation;
    EXPECT_EQ(answer->value(), c.expected) << c.operation;
  }
}

TEST_F(ShellOperationsTest, AlertShowsABoxWithoutWaitingForIt) {
  auto answer = run("dialog.message", Json{{"message", "Download failed"}});
  // The answer is there when run() returns, unlike that of dialog.confirm.
  ASSERT_TRUE(answer && *answer);
  ASSERT_EQ(fakes_.dialogs.notes.size(), 1u);
  // The call gives no title, so the box takes the window's title, set in the fixture.
  EXPECT_EQ(fakes_.dialogs.notes[0],
            (std::pair<std::string, std::string>{"Drovanta Launcher", "Download failed"}));
}

TEST_F(ShellOperationsTest, ConfirmAsksFromATaskAndAnswersOnTheUiThread) {
  // The fake gives these out in order, one for each box: the first round is declined, the second
  // accepted.
  fakes_.dialogs.box_answers = {false, true};
  for (bool expected : {false, true}) {
    std::optional<Expected<Json>> answer;
    operations_.run("dialog.confirm", Json{{"message", "Discard the file?"}},
                    [&answer](Expected<Json> result) { answer.emplace(result); });
    EXPECT_FALSE(answer);  // the box waits for the user; the UI thread does not
    // Lets the task that shows the box finish. The answer must still be missing afterwards,
    // because the task may only post it to the UI thread.
    fakes_.tasks.join_all();
    EXPECT_FALSE(answer);
    // Runs what the task posted; only now is the callback called.
    fakes_.ui.drain();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(answer->value(), Json(expected));
  }
  ASSERT_EQ(fakes_.dialogs.boxes.size(), 2u);
  EXPECT_EQ(fakes_.dialogs.boxes[0].title, "Drovanta Launcher");
  EXPECT_EQ(fakes_.dialogs.boxes[0].text, "Discard the file?");
  EXPECT_EQ(fakes_.dialogs.boxes[0].buttons, MessageButtons::OkCancel);
}

TEST_F(ShellOperationsTest, OnlyWebMailAndPhoneLinksAreOpened) {
  // The near misses matter most: "http:example.com" has no slashes and "https:/x" has one, so a
  // check for the scheme name alone would let them through.
  for (const char* url : {"file:///C:/Windows/win.ini", "javascript:alert(1)", "ms-settings:",
                          "C:\\Windows\\notepad.exe", "http:example.com", "https:/x", ""}) {
    auto answer = run("opener.open_url", Json{{"url", url}});
    ASSERT_TRUE(answer) << url;
    EXPECT_FALSE(*answer) << url;
  }
  EXPECT_TRUE(fakes_.links.opened.empty());
  // The scheme is compared without regard to case, and mailto and tel need no slashes after the
  // colon.
  for (const char* url :
       {"https://example.com/main", "HTTP://EXAMPLE.COM", "mailto:a@b.c", "tel:+4912345"}) {
    auto answer = run("opener.open_url", Json{{"url", url}});
    ASSERT_TRUE(answer && *answer) << url;
  }
  // One for each address in the second list; the refused ones added nothing.
  EXPECT_EQ(fakes_.links.opened.size(), 4u);
}

TEST_F(ShellOperationsTest, EmittedEventsGoToTheEventSink) {
  auto answer = run("event.emit", Json{{"event", "e2e-ping"}, {"payload", {{"n", 3}}}});
  ASSERT_TRUE(answer && *answer);
  auto events = fakes_.events.snapshot();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "e2e-ping");
  // The payload arrives as the nested value itself, without the "event" and "payload" wrapper of
  // the call.
  EXPECT_EQ(events[0].payload, Json({{"n", 3}}));
}

}  // namespace
}  // namespace drovanta
