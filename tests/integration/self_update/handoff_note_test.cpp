// The note the two sides of a hand-over leave each other is read by type: anything but the
// form the launcher writes is no note, so a damaged one is waited past, never acted on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "self_update/handoff.h"

namespace drovanta {
namespace {

TEST(HandoffNote, OnlyTheFormTheLauncherWritesIsANote) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> process;  // none: no note
    std::string state;
  };
  const std::vector<Case> cases = {
      {"4242 started\n", 4242, "started"},
      {"1 ready\n", 1, "ready"},
      {"18446744073709551615 refused\n", 18446744073709551615u, "refused"},
      {"4242 ready", std::nullopt, ""},  // torn before its line ended
      {"-1 ready\n", std::nullopt, ""},
      {"0 ready\n", std::nullopt, ""},
      {"+5 ready\n", std::nullopt, ""},
      {"18446744073709551616 ready\n", std::nullopt, ""},
      {"12x ready\n", std::nullopt, ""},
      {" 12 ready\n", std::nullopt, ""},
      {"12  ready\n", std::nullopt, ""},
      {"12 Ready\n", std::nullopt, ""},
      {"12 ready now\n", std::nullopt, ""},
      {"12 ready\r\n", std::nullopt, ""},
      {"12\n", std::nullopt, ""},
      {"ready\n", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"{\"process\": 12, \"state\": \"ready\"}\n", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto note = parse_handoff_note(c.text);
    ASSERT_EQ(note.has_value(), c.process.has_value());
    if (!note) continue;
    EXPECT_EQ(note->process, *c.process);
    EXPECT_EQ(note->state, c.state);
  }
}

}  // namespace
}  // namespace drovanta
