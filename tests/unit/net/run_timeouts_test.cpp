#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/run_timeouts.h"

namespace drovanta {
namespace {

TEST(RunTimeouts, OnlyAutomationShortensTheStallLimitAndOnlyToAWholeNumberWithinTheDefault) {
  const HttpTimeouts defaults;
  struct Case {
    bool automation;
    const char* value;
    std::chrono::seconds stalled;
  };
  const std::vector<Case> cases = {
      {true, "1", std::chrono::seconds(1)},   {true, "59", std::chrono::seconds(59)},
      {true, "60", std::chrono::seconds(60)}, {false, "1", defaults.stalled},
      {true, nullptr, defaults.stalled},      {true, "", defaults.stalled},
      {true, "0", defaults.stalled},          {true, "-1", defaults.stalled},
      {true, "61", defaults.stalled},         {true, "99999999999999999999", defaults.stalled},
      {true, "1.5", defaults.stalled},        {true, " 1", defaults.stalled},
      {true, "1s", defaults.stalled},
  };
  for (const Case& c : cases) {
    std::string label = c.automation ? "automation, " : "";
    label += c.value != nullptr ? std::string(c.value) : std::string("unset");
    const HttpTimeouts timeouts = run_timeouts(c.automation, c.value);
    EXPECT_EQ(timeouts.stalled, c.stalled) << label;
    EXPECT_EQ(timeouts.connect, defaults.connect) << label;
  }
}

TEST(RunTimeouts, OnlyAutomationShortensTheRetryPatienceAndOnlyWithinTheDefault) {
  const RetryPolicy defaults;
  struct Case {
    bool automation;
    const char* value;
    std::chrono::milliseconds patience;
  };
  const std::vector<Case> cases = {
      {true, "5", std::chrono::seconds(5)}, {true, "300", std::chrono::seconds(300)},
      {false, "5", defaults.patience},      {true, nullptr, defaults.patience},
      {true, "0", defaults.patience},       {true, "301", defaults.patience},
      {true, "5s", defaults.patience},
  };
  for (const Case& c : cases) {
    const RetryPolicy policy = run_retry_policy(c.automation, c.value);
    EXPECT_EQ(policy.patience, c.patience) << (c.value ? c.value : "unset");
    EXPECT_EQ(policy.retries, defaults.retries);
  }
}

}  // namespace
}  // namespace drovanta
