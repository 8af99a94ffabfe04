// A server that fails for a while: the run waits for it in growing steps, the page hears of each
// wait, the player may cut it short, and what cannot pass still ends the run at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/download_control.h"
#include "net/server_wait.h"
#include "published/fetch_manifest.h"
#include "run_fixture.h"
#include "support/md5.h"
#include "support/range_file.h"

namespace drovanta {
namespace {

using testing::answer_status;
using ::testing::HasSubstr;
using testing::patterned;
using testing::Plan;
using testing::RangeFile;
using testing::RecordedEvent;
using testing::RunFixture;
using ::testing::StartsWith;
using testing::TestHttpServer;

// Every wait told to the page and quick, unless a test makes them long.
RetryPolicy told_policy(int retries, std::chrono::milliseconds first_delay) {
  RetryPolicy policy;
  policy.retries = retries;
  policy.first_delay = first_delay;
  policy.longest_delay = first_delay * 4;
  policy.patience = std::chrono::hours(24);
  policy.shown_from = std::chrono::milliseconds(0);
  return policy;
}

// Polls until the condition holds; false when it never does within a generous bound.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 12'000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int port_of(const std::string& url) {
  const auto colon = url.rfind(':');
  return std::stoi(url.substr(colon + 1));
}

std::vector<RecordedEvent> wait_events(testing::RecordingEvents& events) {
  std::vector<RecordedEvent> selected;
  for (auto& event : events.snapshot()) {
    if (event.name == kServerWaitEvent || event.name == kServerWaitEndedEvent) {
      selected.push_back(event);
    }
  }
  return selected;
}

// Each wait told is ended before the next begins, and names the target.
void expect_paired(const std::vector<RecordedEvent>& events, const std::string& target) {
  ASSERT_EQ(events.size() % 2, 0u);
  for (std::size_t i = 0; i < events.size(); i += 2) {
    EXPECT_EQ(events[i].name, kServerWaitEvent);
    EXPECT_EQ(events[i].payload["target"], target);
    EXPECT_EQ(events[i + 1].name, kServerWaitEndedEvent);
    EXPECT_EQ(events[i + 1].payload, Json({{"target", target}}));
  }
}

// The waits are long; only the player's "try now" moves the run on, so a run that finishes
// shows that it was heard.
TEST(ServerWait, ARunOutlastsAServerThatIsDownUntilItComesBack) {
  RunFixture f;
  DownloadControl control;
  f.options.control = &control;
  f.options.retry = told_policy(5, std::chrono::hours(1));
  const std::string content = patterned(300'000);
  const std::string url = TestHttpServer::dead_url("/a.bin");
  const FileManifest entry{"a.bin", url, testing::md5_hex(content), content.size()};

  Expected<void> result = fail("not run");
  std::thread run([&] { result = f.run({entry}); });
  auto waits_told = [&](std::size_t count) {
    return eventually([&] { return f.events(kServerWaitEvent).size() >= count; });
  };
  ASSERT_TRUE(waits_told(1));
  const Json first = f.events(kServerWaitEvent)[0].payload;
  EXPECT_EQ(first["target"], "a.bin");
  EXPECT_EQ(first["message"], "Cannot reach the server");
  EXPECT_GE(first["seconds"].get<int>(), 3600);
  // Still down at the next attempt: the run waits again, longer.
  ASSERT_TRUE(control.retry_now());
  ASSERT_TRUE(waits_told(2));
  EXPECT_GT(f.events(kServerWaitEvent)[1].payload["seconds"].get<int>(), 3600);

  TestHttpServer back(port_of(url));
  back.serve("/a.bin", 200, content);
  ASSERT_TRUE(control.retry_now());
  run.join();

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testing::read_file(f.dir / "game/a.bin"), content);
  const auto told = wait_events(f.fake.events);
  EXPECT_EQ(told.size(), 4u);
  expect_paired(told, "a.bin");
  EXPECT_FALSE(control.retry_now()) << "no run is left to cut a wait of";
}

TEST(ServerWait, WhatTheServerMayGetOverIsWaitedForAndWhatItWillNotFailsAtOnce) {
  struct Case {
    const char* label;
    std::vector<Plan> plans;
    bool succeeds;
    std::size_t requests;
    std::string told;  // the message of the waits, when some are told
  };
  const std::vector<Case> cases = {
      {"503 six times",
       {answer_status(503),
        answer_status(503),
        answer_status(503),
        answer_status(503),
        answer_status(503),
        answer_status(503),
        {}},
       true,
       7,
       "The server is not available (503 Service Unavailable)"},
      {"429 then 500", {answer_status(429), answer_status(500), {}}, true, 3, ""},
      {"404", {answer_status(404)}, false, 1, ""},
      {"403", {answer_status(403)}, false, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunFixture f;
    DownloadControl control;
    f.options.control = &control;
    f.options.retry = told_policy(8, std::chrono::milliseconds(1));
    RangeFile file(f.server, f.next_path("a.bin"), "a.bin", patterned(4096), c.plans);

    auto result = f.run({file.entry()});

    EXPECT_EQ(result.ok(), c.succeeds) << (result ? "" : result.error());
    EXPECT_EQ(file.requests().size(), c.requests);
    const auto told = wait_events(f.fake.events);
    EXPECT_EQ(told.size(), 2 * (c.requests - 1));
    expect_paired(told, "a.bin");
    if (!c.told.empty()) {
      EXPECT_EQ(told[0].payload["message"], c.told);
    }
  }
}

// A server that breaks at the same byte every time gives nothing new after its first answer:
// the transfer gives up after the policy's retries, having sent at most that many bodies.
// (After those, the file answers 404, so a transfer that never gives up ends differently.)
TEST(ServerWait, AnAttemptThatGainsNothingCountsAsAFailure) {
  const std::size_t size = 1024 * 1024;
  const std::size_t half = size / 2;
  std::atomic<bool> hold{true};
  Plan breaks_without_validator = testing::cut_at(half);
  breaks_without_validator.etag = "";
  Plan breaks_ignoring_range = testing::cut_at(half);
  breaks_ignoring_range.honours_range = false;
  Plan stalls_at_half;
  stalls_at_half.before_piece = [&hold, half](std::size_t at) {
    while (hold && at >= half) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  struct Case {
    const char* label;
    Plan plan;
    int retries;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"breaks, no validator", breaks_without_validator, 4, "Error reading chunk: "},
      {"breaks, Range ignored", breaks_ignoring_range, 4, "Error reading chunk: "},
      {"stalls after half", stalls_at_half, 3, "Error reading chunk: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    hold = true;
    RunFixture f;
    f.options.retry = told_policy(c.retries, std::chrono::milliseconds(1));
    f.options.timeouts.stalled = std::chrono::seconds(1);
    std::vector<Plan> plans(20, c.plan);
    plans.push_back(answer_status(404));
    RangeFile file(f.server, f.next_path("a.bin"), "a.bin", patterned(size), plans);
    struct Release {
      std::atomic<bool>& hold;
      ~Release() { hold = false; }
    } release{hold};

    auto result = f.run({file.entry()});

    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith(c.message));
    EXPECT_EQ(file.requests().size(), static_cast<std::size_t>(c.retries) + 1);
    EXPECT_LE(file.bytes_sent(), (c.retries + 1) * half);
  }
}

// The manifest's waits are told as the files' are, and the player's cancel ends them.
TEST(ServerWait, TheManifestFetchTellsItsWaitsAndIsCancelledDuringOne) {
  testing::RecordingEvents events;
  DownloadControl control;
  auto active = control.begin_run();
  TestHttpServer server;
  server.serve("/tre/required-files.json", 502, "");
  const RetryWatch watch{&events, &control, active->cancelled()};

  Expected<Manifest> fetched = fail("not run");
  std::thread fetch([&] {
    fetched = fetch_manifest(server.url("/tre/required-files.json"), {}, std::nullopt,
                             told_policy(5, std::chrono::hours(1)), watch);
  });
  ASSERT_TRUE(eventually([&] { return !events.snapshot().empty(); }));
  ASSERT_TRUE(control.cancel());
  fetch.join();

  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), "Download cancelled");
  const auto told = wait_events(events);
  ASSERT_EQ(told.size(), 2u);
  expect_paired(told, kManifestTarget);
  EXPECT_EQ(told[0].payload["message"], "The server is not available (502 Bad Gateway)");
}

}  // namespace
}  // namespace drovanta
