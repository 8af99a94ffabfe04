/*
 * Pins when shown_name leaves a name bare and when it quotes it, so that control characters,
 * broken UTF-8 and marks that change the text direction become visible.
 */
#include "manifest_tool/shown_name.h"

#include <gtest/gtest.h>

namespace drovanta {
namespace {

TEST(ShownName, PlainTextAsItIsEverythingElseQuotedWithEscapes) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"data/a.bin", "data/a.bin"},
      {"ui/ä ö/x y.cfg", "ui/ä ö/x y.cfg"},
      {"data\\a.bin", "data\\a.bin"},
      {"", "\"\""},
      {" lead", "\" lead\""},
      {"trail\u3000", "\"trail\u3000\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b\x01", "\"a\\\\b\\x01\""},
      {"esc\x1b[31mred", "\"esc\\x1B[31mred\""},
      {"line\nbreak", "\"line\\x0Abreak\""},
      {"del\x7f", "\"del\\x7F\""},
      {"bad\xff\xfe", "\"bad\\xFF\\xFE\""},
      {"cut\xe6\x97", "\"cut\\xE6\\x97\""},
      {"c1\u0085x", "\"c1\\u{0085}x\""},
      {"evil\u202egnp.exe", "\"evil\\u{202E}gnp.exe\""},
      {"iso\u2066late", "\"iso\\u{2066}late\""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace drovanta
