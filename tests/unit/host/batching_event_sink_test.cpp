/*
 * Drives BatchingEventSink with a hand-moved clock and recording callbacks. emit queues an event
 * and, if no delivery is pending, requests one with a delay; deliver_pending, called here in place
 * of the UI thread, sends the queue as one JSON array of [name, payload] pairs. The tests check
 * how many deliveries are requested, with which delays, and that order survives.
 */
#include "host/batching_event_sink.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace drovanta {
namespace {

using std::chrono::milliseconds;

// Records what the sink asks of the UI thread and the page; the clock is the test's.
class BatchingEventSinkTest : public ::testing::Test {
 protected:
  // The callbacks are schedule, deliver and clock. Schedule runs on the emitting threads, so it
  // takes the mutex; batches_ is filled from deliver_pending on the test thread. They reach
  // members declared further down, so they may run only once the fixture is built.
  BatchingEventSink sink_{
      [this](milliseconds delay) {
        std::lock_guard guard(mutex_);
        schedules_.push_back(delay);
      },
      [this](const std::string& batch) { batches_.push_back(Json::parse(batch)); },
      [this] { return now_; }};

  std::mutex mutex_;
  std::vector<milliseconds> schedules_;
  std::vector<Json> batches_;
  // Moves only where a test adds to it, which makes the expected delays exact.
  std::chrono::steady_clock::time_point now_ =
      std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
};

TEST_F(BatchingEventSinkTest, ManyEmitsMakeOneDeliveryInOrder) {
  for (int n = 0; n < 100; ++n) sink_.emit("download-progress", Json{{"n", n}});
  EXPECT_EQ(schedules_, std::vector<milliseconds>{milliseconds(0)});
  EXPECT_TRUE(batches_.empty());  // nothing reaches the page before the UI thread delivers

  sink_.deliver_pending();
  ASSERT_EQ(batches_.size(), 1u);
  const Json& batch = batches_[0];
  ASSERT_EQ(batch.size(), 100u);
  for (int n = 0; n < 100; ++n) {
    EXPECT_EQ(batch[n][0], "download-progress");
    EXPECT_EQ(batch[n][1]["n"], n);
  }
}

TEST_F(BatchingEventSinkTest, TheNextDeliveryWaitsForTheRestOfTheFrameInterval) {
  sink_.emit("a", nullptr);
  sink_.deliver_pending();

  // The last delivery was 5 ms ago, so b is asked for after the 11 ms that remain of a 16 ms
  // interval.
  now_ += milliseconds(5);
  sink_.emit("b", nullptr);
  sink_.emit("c", nullptr);  // already scheduled: no second request
  now_ += milliseconds(11);
  sink_.deliver_pending();

  // A full interval has passed again, so d is requested with no delay. It is not delivered, which
  // leaves two batches.
  now_ += BatchingEventSink::kFrameInterval;
  sink_.emit("d", nullptr);

  EXPECT_EQ(schedules_,
            (std::vector<milliseconds>{milliseconds(0), milliseconds(11), milliseconds(0)}));
  ASSERT_EQ(batches_.size(), 2u);
  EXPECT_EQ(batches_[1], Json::parse(R"([["b", null], ["c", null]])"));
}

TEST_F(BatchingEventSinkTest, EmitsFromSeveralThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int n = 0; n < kEach; ++n) sink_.emit("verification-progress", Json{{"t", t}, {"n", n}});
    });
  }
  for (auto& thread : threads) thread.join();
  sink_.deliver_pending();

  // A thousand emits with no delivery between them share one request.
  EXPECT_EQ(schedules_.size(), 1u);
  ASSERT_EQ(batches_.size(), 1u);
  ASSERT_EQ(batches_[0].size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  // Threads may interleave freely, but each thread's n must count up from 0. Continuing from the
  // value just seen keeps one gap from failing the items after it.
  for (const Json& item : batches_[0]) {
    const int t = item[1]["t"];
    EXPECT_EQ(item[1]["n"], next[t]) << "thread " << t;
    next[t] = item[1]["n"].get<int>() + 1;
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

TEST_F(BatchingEventSinkTest, NothingQueuedDeliversNothing) {
  sink_.deliver_pending();
  EXPECT_TRUE(batches_.empty());
  EXPECT_TRUE(schedules_.empty());
}

TEST_F(BatchingEventSinkTest, TextThatIsNotUtf8IsReplacedNotThrownOn) {
  sink_.emit("download-started", Json{{"name", std::string("bad\xff.bin")}});
  sink_.deliver_pending();
  ASSERT_EQ(batches_.size(), 1u);
  // The byte 0xFF cannot occur in UTF-8. It arrives as U+FFFD, encoded EF BF BD, and the rest of
  // the name is kept.
  EXPECT_EQ(batches_[0][0][1]["name"], "bad\xEF\xBF\xBD.bin");
}

}  // namespace
}  // namespace drovanta
