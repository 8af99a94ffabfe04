/*
 * Checks the text steps around the manifest: decoding a response body to UTF-8, trimming the
 * fields of parsed entries, and shortening text for the echo and the preview. Each function is
 * called on its own with literal bytes, and the tests share no state beyond the repeat helper and
 * the replacement character. Limits are tested with two-byte characters as well, since counting
 * bytes and counting characters then give different results.
 */
#include <gtest/gtest.h>

#include "published/fetch_manifest.h"
#include "published/file_manifest.h"
#include "published/text_decoding.h"

// Text handling around the manifest: decoding the body, trimming, the preview and the echo.
namespace drovanta {
namespace {

// The count is in pieces and not in bytes: 600 times a two-byte character gives 1200 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST(BodyDecoding, FollowsTheMarkThenTheCharsetThenUtf8) {
  struct Case {
    std::string label;
    std::string body;
    std::string content_type;
    std::string text;
  };
  // Bodies with NUL bytes are built with an explicit length, as a plain literal would end at the
  // first NUL. The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer
  // one must be tried first. For broken UTF-8, FF and a C3 without its second byte give one
  // replacement each, while the cut sequence E2 82 gives one for both bytes. Some literals are
  // split because a hex escape would otherwise take in the letter after it.
  const std::vector<Case> cases = {
      {"no header", "caf\xC3\xA9", "", "caf\xC3\xA9"},
      {"no charset", "caf\xC3\xA9", "application/json", "caf\xC3\xA9"},
      {"latin-1", "caf\xE9", "application/json; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"quoted, any case", "caf\xE9", "text/plain;CharSet=\"iso-8859-1\"", "caf\xC3\xA9"},
      {"unknown charset", "caf\xC3\xA9", "text/plain; charset=x-no-such-thing", "caf\xC3\xA9"},
      {"empty charset", "caf\xC3\xA9", "text/plain; charset=", "caf\xC3\xA9"},
      {"utf-8 mark dropped", "\xEF\xBB\xBF[]", "", "[]"},
      {"utf-16le mark beats the header", std::string("\xFF\xFE[\0]\0", 6),
       "application/json; charset=ISO-8859-1", "[]"},
      {"utf-16be mark", std::string("\xFE\xFF\0[\0\xE9\0]", 8), "", "[\xC3\xA9]"},
      {"utf-32le mark", std::string("\xFF\xFE\0\0[\0\0\0", 8), "", "["},
      {"utf-16 charset", std::string("\0[\0]", 4), "text/json; charset=UTF-16BE", "[]"},
      {"malformed utf-8",
       "a\xFF\xC3"
       "b",
       "", "a" + kReplacement + kReplacement + "b"},
      {"cut utf-8 at the end", "ab\xE2\x82", "", "ab" + kReplacement},
      {"lone surrogate",
       std::string("\xFF\xFE\x00\xD8"
                   "A\0",
                   6),
       "", kReplacement + "A"},
      {"empty", "", "text/plain; charset=utf-16", ""},
  };
  for (const auto& test : cases) {
    auto text = decode_body_text(test.body, test.content_type);
    ASSERT_TRUE(text.ok()) << test.label << ": " << text.error();
    EXPECT_EQ(*text, test.text) << test.label;
  }
}

TEST(BodyDecoding, DecodesLongBodiesWhole) {
  // 200,000 bytes become 300,000, since each E9 grows to C3 A9, so an output sized by the input
  // would be too small.
  std::string latin1 = repeat("\xE9x", 100000);
  auto text = decode_body_text(latin1, "text/plain; charset=iso-8859-1");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, repeat("\xC3\xA9x", 100000));
}

TEST(BodyDecoding, FindsTheCharsetParameter) {
  // The parameter name is matched whole and in any letter case. Quotes and surrounding blanks are
  // dropped, but the value keeps its own case.
  EXPECT_EQ(charset_of("application/json; charset=utf-8"), "utf-8");
  EXPECT_EQ(charset_of("application/json;charset=\"UTF-16\"; q=1"), "UTF-16");
  EXPECT_EQ(charset_of("text/plain; format=flowed; Charset = latin1 "), "latin1");
  EXPECT_EQ(charset_of("text/plain; xcharset=latin1"), "");
  EXPECT_EQ(charset_of("application/json"), "");
  EXPECT_EQ(charset_of(""), "");
}

TEST(ManifestNormalisation, TrimsUnicodeWhiteSpaceAroundTextFields) {
  const std::string ideographic_space = "\xE3\x80\x80";  // U+3000
  const std::string no_break_space = "\xC2\xA0";         // U+00A0
  const std::string em_space = "\xE2\x80\x83";           // U+2003
  const std::string zero_width_space = "\xE2\x80\x8B";   // U+200B, not White_Space
  // Blanks inside a field stay, as in "data/a b.dat". U+200B is not White_Space and so must
  // survive, and an entry whose fields all become empty keeps its place in the list.
  Manifest manifest{
      {ideographic_space + " data/a b.dat\t\n", no_break_space + "http://x/a" + em_space,
       "\r\n ABC" + ideographic_space, 5},
      {zero_width_space + "z", "u", "m", 1},
      {" \t ", "", ideographic_space, 2},
  };
  normalize_manifest(manifest);
  EXPECT_EQ(manifest[0], (FileManifest{"data/a b.dat", "http://x/a", "ABC", 5}));
  EXPECT_EQ(manifest[1], (FileManifest{zero_width_space + "z", "u", "m", 1}));
  EXPECT_EQ(manifest[2], (FileManifest{"", "", "", 2}));
}

TEST(ManifestEcho, WholeUpTo1000BytesElseFirst1000CharactersAndAMarker) {
  struct Case {
    std::string label;
    std::string text;
    std::string echo;
  };
  // Bytes decide whether the text is cut, but characters decide where. 600 two-byte characters are
  // 1200 bytes, so the marker is added although all 600 are still shown.
  const std::vector<Case> cases = {
      {"1200 ASCII bytes", std::string(1200, 'a'), std::string(1000, 'a') + "... (truncated)"},
      {"900 bytes", std::string(900, 'b'), std::string(900, 'b')},
      {"exactly 1000 bytes", std::string(1000, 'c'), std::string(1000, 'c')},
      {"600 two-byte characters", repeat("\xC3\xA9", 600),
       repeat("\xC3\xA9", 600) + "... (truncated)"},
      {"1001 two-byte characters", repeat("\xC3\xA9", 1001),
       repeat("\xC3\xA9", 1000) + "... (truncated)"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(manifest_echo(test.text), test.echo) << test.label;
  }
}

TEST(ManifestPreview, ShowsAtMost500Characters) {
  // The limit counts characters, so 500 two-byte ones may fill 1000 bytes; unlike the echo, the
  // preview adds no marker.
  EXPECT_EQ(manifest_preview(repeat("\xC3\xA9", 600)), repeat("\xC3\xA9", 500));
  EXPECT_EQ(manifest_preview(std::string(499, 'x')), std::string(499, 'x'));
  EXPECT_EQ(manifest_preview(std::string(501, 'x')), std::string(500, 'x'));
}

}  // namespace
}  // namespace drovanta
