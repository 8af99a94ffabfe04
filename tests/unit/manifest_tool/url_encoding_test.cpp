/*
 * Pins how a base URL and a relative file name become one address. checked_base_url validates the
 * base and strips its closing slashes, and file_url then joins it to the name, encoding the parts
 * between slashes. The tests hand file_url a base that passed the check, which is why they unwrap
 * the checked value first.
 */
#include "manifest_tool/url_encoding.h"

#include <gtest/gtest.h>

namespace drovanta {
namespace {

TEST(PercentEncodeSegment, KeepsUnreservedCharactersAndEncodesEveryOtherByte) {
  struct Case {
    std::string segment;
    std::string encoded;
  };
  // Characters outside ASCII are encoded byte by byte from UTF-8, so ä, the bytes C3 A4, becomes
  // %C3%A4. A slash is encoded too, so a path has to be split at its slashes before its parts are
  // encoded.
  const std::vector<Case> cases = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"100%", "100%25"},
      {"a+b&c=d;e,f", "a%2Bb%26c%3Dd%3Be%2Cf"},
      {"?#[]@!$'()*:", "%3F%23%5B%5D%40%21%24%27%28%29%2A%3A"},
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"ä", "%C3%A4"},
      {"日本", "%E6%97%A5%E6%9C%AC"},
      {"😀", "%F0%9F%98%80"},
      {"/", "%2F"},
      {std::string("\x01\x7f", 2), "%01%7F"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_segment(c.segment), c.encoded) << c.segment;
}

TEST(FileUrl, PutsOneSlashAfterTheBaseAndEncodesEachSegment) {
  for (std::string base_text : {"https://files.example.org/game", "https://files.example.org/game/",
                                "https://files.example.org/game//"}) {
    auto base = checked_base_url(base_text);
    // Ends the test on a refusal, since the value is read from the result right after.
    ASSERT_TRUE(base.ok()) << base.error();
    EXPECT_EQ(*base, "https://files.example.org/game");
    EXPECT_EQ(file_url(*base, "data/ä ö/x y.cfg"),
              "https://files.example.org/game/data/%C3%A4%20%C3%B6/x%20y.cfg");
  }
  auto host_only = checked_base_url("http://127.0.0.1:8080/");
  ASSERT_TRUE(host_only.ok());
  EXPECT_EQ(file_url(*host_only, "Tovrek.exe"), "http://127.0.0.1:8080/Tovrek.exe");
}

// a%20b stays as it is; encoding the percent sign again would give a%2520b, which is another path.
TEST(CheckedBaseUrl, KeepsTheSchemeAsWrittenAndItsPercentEncoding) {
  auto base = checked_base_url("HTTPS://Files.Example.org/a%20b");
  ASSERT_TRUE(base.ok());
  EXPECT_EQ(*base, "HTTPS://Files.Example.org/a%20b");
}

TEST(CheckedBaseUrl, RefusesWhatCannotCarryTheNames) {
  struct Case {
    std::string base;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ftp://files.example.org", "the base URL must begin with http:// or https://"},
      {"files.example.org/game", "the base URL must begin with http:// or https://"},
      {"https://", "the base URL has no host"},
      {"http:///game", "the base URL has no host"},
      {"https://files.example.org/a b",
       "the base URL may hold printable ASCII characters only; write blanks and other characters "
       "percent-encoded"},
      {"https://files.example.org/spiel/größe",
       "the base URL may hold printable ASCII characters only; write blanks and other characters "
       "percent-encoded"},
      {"https://files.example.org/?v=1",
       "the base URL must not have a query (?) or a fragment (#)"},
      {"https://files.example.org/#top",
       "the base URL must not have a query (?) or a fragment (#)"},
  };
  for (const auto& c : cases) {
    auto base = checked_base_url(c.base);
    ASSERT_FALSE(base.ok()) << c.base;
    EXPECT_EQ(base.error(), c.message) << c.base;
  }
}

}  // namespace
}  // namespace drovanta
