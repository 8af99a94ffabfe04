/*
 * Pins down how the text helpers treat UTF-8 that may be malformed: checking and repairing it,
 * cutting and trimming it, lowering its case and dropping control characters. Inputs are mostly
 * spelled as byte escapes, so the expected results can be compared byte by byte.
 */
#include "common/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drovanta {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Text, ValidityAndRepairFollowUnicodesSubstitutionPractice) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string repaired;  // equal to bytes exactly when they are valid
  };
  // A sequence that starts well but breaks off becomes one replacement, so E6 97 gives one. Bytes
  // that can't start or continue a character are replaced singly: after ED only 80 to 9F may
  // follow, so ED A0 80 gives three.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"two- to four-byte characters", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"NUL byte", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"lone continuation byte", "a\x80z", "a" + kReplacement + "z"},
      {"cut sequence", "cut \xE6\x97", "cut " + kReplacement},
      {"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
      {"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"past U+10FFFF", "\xF4\x90\x80\x80",
       kReplacement + kReplacement + kReplacement + kReplacement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.repaired);
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired);
  }
}

TEST(Utf8Text, CutsAtCharactersNotBytes) {
  // The é takes two bytes, so two characters are three bytes here.
  EXPECT_EQ(first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(first_chars("abc", 10), "abc");
  EXPECT_EQ(first_chars("", 3), "");
  EXPECT_EQ(first_chars("\xF0\x9F\x98\x80z", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(first_chars("\xFF\xFEz", 2), "\xFF\xFE");  // malformed bytes count one each
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
}

TEST(Utf8Text, LowerCase) {
  EXPECT_EQ(lower_case("9E107D9D372BB6826BD81D3542A419D6"), "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(lower_case("ÄBÇ"), "äbç");
  EXPECT_EQ(lower_case(""), "");
}

TEST(PrintableText, DropsControlCharactersAndReplacesMalformedBytes) {
  struct Case {
    std::string text;
    std::string printable;
  };
  // Only the ESC byte of a colour sequence is dropped; the "[31m" after it is printable and stays.
  // C2 9B is one control character, U+009B, so both its bytes go.
  const std::vector<Case> cases = {
      {"plain text: 42", "plain text: 42"},
      {"a\tb\rc\nd\x1b[31me\x7f", "abcd[31me"},
      {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
      {"c1\xc2\x9b", "c1"},
      {std::string("nul\0x", 5), "nulx"},
      {"cut \xe6\x97", "cut \xef\xbf\xbd"},
      {"\xff!", "\xef\xbf\xbd!"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_control_chars(c.text), c.printable) << c.text;
}

}  // namespace
}  // namespace drovanta
