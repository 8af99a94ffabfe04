/*
 * Checks two text helpers on UTF-8 input: lower-casing that reaches letters beyond ASCII, and
 * trimming that knows Unicode white space.
 */
#include "sync/digest_text.h"

#include <gtest/gtest.h>

namespace drovanta {
namespace {

TEST(DigestText, LowerCase) {
  EXPECT_EQ(lower_case("9E107D9D372BB6826BD81D3542A419D6"), "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(lower_case("ÄBÇ"), "äbç");
  EXPECT_EQ(lower_case(""), "");
}

TEST(DigestText, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // U+200B does not count as Unicode white space, so the last case must come back untouched.
  for (const Case& c :
       {Case{"  abc\t\n", "abc"}, Case{"\u00a0abc\u3000", "abc"}, Case{"a b", "a b"},
        Case{" \u2028 ", ""}, Case{"", ""}, Case{"\u200babc", "\u200babc"}}) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << "[" << c.text << "]";
  }
}

}  // namespace
}  // namespace drovanta
