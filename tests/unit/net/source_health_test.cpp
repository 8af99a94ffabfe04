#include "net/source_health.h"

#include <gtest/gtest.h>

#include <map>

namespace drovanta {
namespace {

using namespace std::chrono_literals;
using Clock = SourceHealth::Clock;

// How often each source is chosen over an even spread of chances.
std::map<std::size_t, int> shares(const SourceHealth& health, Clock::time_point now,
                                  const std::vector<std::size_t>& excluded = {}) {
  std::map<std::size_t, int> chosen;
  for (int step = 0; step < 700; ++step) {
    if (auto source = health.choose(now, excluded, step / 700.0)) ++chosen[*source];
  }
  return chosen;
}

SourceHealth measured(std::vector<double> mib_per_second) {
  std::vector<std::string> bases;
  for (std::size_t i = 0; i < mib_per_second.size(); ++i)
    bases.push_back("http://s" + std::to_string(i));
  SourceHealth health(bases);
  for (std::size_t i = 0; i < mib_per_second.size(); ++i) {
    if (mib_per_second[i] > 0) {
      health.received(i, static_cast<std::uint64_t>(mib_per_second[i] * 1024 * 1024), 1s);
    }
  }
  return health;
}

// Work follows throughput; a source not measured yet is given the best one's, so it is tried;
// the transfers a source already serves divide its share.
TEST(SourceHealth, TheFastestGetsMostWorkWithoutTakingItAll) {
  const auto now = Clock::now();
  SourceHealth health = measured({30, 10, 0});
  EXPECT_EQ(shares(health, now), (std::map<std::size_t, int>{{0, 300}, {1, 100}, {2, 300}}));

  health.begin(0);
  health.begin(0);
  health.begin(2);
  EXPECT_EQ(shares(health, now), (std::map<std::size_t, int>{{0, 200}, {1, 200}, {2, 300}}));

  EXPECT_EQ(shares(health, now, {0, 2}), (std::map<std::size_t, int>{{1, 700}}));
  EXPECT_FALSE(health.choose(now, {0, 1, 2}, 0.5));
}

// Two failures in a row set a source aside for a delay that grows with each further failure; when
// its time is up it gets one transfer on trial, and its first success brings it back.
TEST(SourceHealth, AFailingSourceIsSetAsideProbedAndBroughtBack) {
  EXPECT_EQ(set_aside_delay(2), 2s);
  EXPECT_EQ(set_aside_delay(3), 4s);
  EXPECT_EQ(set_aside_delay(5), 16s);
  EXPECT_EQ(set_aside_delay(40), 60s);

  auto now = Clock::now();
  SourceHealth health = measured({10, 10});
  health.failed(1, SourceHealth::Fault::Stall, now);
  EXPECT_TRUE(health.available(1, now));
  health.failed(1, SourceHealth::Fault::Error, now);
  EXPECT_FALSE(health.available(1, now));
  EXPECT_EQ(shares(health, now), (std::map<std::size_t, int>{{0, 700}}));

  now += 2s;
  ASSERT_TRUE(health.available(1, now));
  health.begin(1);
  EXPECT_FALSE(health.available(1, now)) << "one transfer at a time on trial";
  health.failed(1, SourceHealth::Fault::Error, now);
  health.end(1);
  EXPECT_FALSE(health.available(1, now + 3s));
  now += 4s;
  ASSERT_TRUE(health.available(1, now));
  health.begin(1);
  health.succeeded(1);
  EXPECT_TRUE(health.available(1, now)) << "back after its first success";
  health.end(1);
  EXPECT_EQ(health.source(1).failures_in_a_row, 0);
  EXPECT_EQ(health.source(1).errors, 2);
  EXPECT_EQ(health.source(1).stalls, 1);
}

// A source that sent bad data gets no more work this run, however long it waits.
TEST(SourceHealth, BadDataSetsTheSourceAsideForTheRun) {
  const auto now = Clock::now();
  SourceHealth health = measured({10, 50});
  health.failed(1, SourceHealth::Fault::BadData, now);
  EXPECT_FALSE(health.available(1, now + 1h));
  EXPECT_EQ(health.source(1).bad_data, 1);
  EXPECT_EQ(shares(health, now + 1h), (std::map<std::size_t, int>{{0, 700}}));
}

// The moving average follows a source that slows down, without forgetting it at once.
TEST(SourceHealth, ThroughputIsAMovingAverage) {
  SourceHealth health = measured({10});
  health.received(0, 0, 1s);
  EXPECT_DOUBLE_EQ(health.source(0).bytes_per_second, 10.0 * 1024 * 1024);
  health.received(0, 0, 0s);
  health.received(0, 1024 * 1024, 1s);
  EXPECT_DOUBLE_EQ(health.source(0).bytes_per_second, (10 * 0.7 + 1 * 0.3) * 1024 * 1024);
  EXPECT_EQ(health.source(0).bytes, 11u * 1024 * 1024);
  EXPECT_EQ(health.in_use(), 1u);
}

}  // namespace
}  // namespace drovanta
