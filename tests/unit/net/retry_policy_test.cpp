#include "net/retry_policy.h"

#include <gtest/gtest.h>

#include <chrono>

namespace drovanta {
namespace {

using std::chrono::milliseconds;

RetryPolicy policy_of(int retries, milliseconds patience = std::chrono::hours(1)) {
  RetryPolicy policy;
  policy.retries = retries;
  policy.first_delay = milliseconds(1000);
  policy.longest_delay = milliseconds(30'000);
  policy.patience = patience;
  return policy;
}

// How many waits a streak grants to attempts that each gain (or not).
int waits_granted(const RetryPolicy& policy, bool gained, int attempts) {
  RetryStreak streak(policy);
  int granted = 0;
  for (int i = 0; i < attempts; ++i) {
    if (streak.next_wait(gained, std::nullopt))
      ++granted;
    else
      break;
  }
  return granted;
}

TEST(RetryStreak, OnlyAttemptsThatGainStartTheCountAgain) {
  EXPECT_EQ(waits_granted(policy_of(4), false, 100), 4);
  EXPECT_EQ(waits_granted(policy_of(4), true, 100), 100);
  EXPECT_EQ(waits_granted(policy_of(0), true, 100), 0);

  RetryStreak streak(policy_of(2));
  EXPECT_TRUE(streak.next_wait(false, std::nullopt));
  EXPECT_TRUE(streak.next_wait(false, std::nullopt));
  EXPECT_TRUE(streak.next_wait(true, std::nullopt));
  EXPECT_EQ(streak.failures(), 1);
  EXPECT_TRUE(streak.next_wait(false, std::nullopt));
  EXPECT_FALSE(streak.next_wait(false, std::nullopt));
}

// Waits double up to the longest, spread a little, and a wait that would end past the streak's
// patience is not begun: the default gives up after about five minutes of waiting.
TEST(RetryStreak, WaitsGrowToTheLongestWithinThePatience) {
  RetryStreak streak(policy_of(30, std::chrono::minutes(5)));
  milliseconds total{0};
  milliseconds previous{0};
  int waits = 0;
  while (auto wait = streak.next_wait(false, std::nullopt)) {
    ++waits;
    EXPECT_LE(*wait, milliseconds(30'000));
    if (waits <= 5) {
      EXPECT_GT(*wait, previous);
    } else {
      EXPECT_GE(*wait, milliseconds(22'500));
    }
    previous = *wait;
    total += *wait;
  }
  EXPECT_LE(total, std::chrono::minutes(5));
  EXPECT_GE(total, std::chrono::minutes(4));
  EXPECT_LT(waits, 30);

  RetryStreak impatient(policy_of(30, milliseconds(500)));
  EXPECT_FALSE(impatient.next_wait(false, std::nullopt));
}

TEST(RetryStreak, RetryAfterIsHonouredUpToTheLongestWait) {
  RetryStreak streak(policy_of(5));
  EXPECT_EQ(streak.next_wait(false, std::chrono::seconds(7)), milliseconds(7000));
  EXPECT_EQ(streak.next_wait(false, std::chrono::seconds(3600)), milliseconds(30'000));
}

}  // namespace
}  // namespace drovanta
