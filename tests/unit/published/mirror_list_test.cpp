/*
 * Checks how a mirror list is read and written, how a file's URL is moved from the origin to a
 * mirror, and how the sources of a run are put together. A list or a setting yields normalised
 * base URLs, combine_sources joins them behind the origin without duplicates, and source_urls
 * turns one file URL into the URLs to try, in order. The first two parts are tables of
 * parameterised cases, while the tests of the sources use small literals. The last test changes
 * environment variables, so its overrides must be set and dropped in the right order.
 */
#include "published/mirror_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "published/mirror_sources.h"
#include "support/capture_diag.h"
#include "support/environment.h"

// The mirror list's reading, the URL of a file on a mirror and the run's sources.
namespace drovanta {
namespace {

using testing::CaptureDiag;
using testing::EnvironmentOverride;

// A list of format 1 with the given JSON text as its `mirrors`.
std::string list_of(const std::string& mirrors) {
  // The text is pasted in unchanged, so a case can also pass an object, a broken array or entries
  // of the wrong type.
  return R"({"format": 1, "mirrors": )" + mirrors + "}";
}

// One row of the reading test. An empty error means that the list must be read, so a refused row
// has to give its message. The label becomes part of the test's name, which GoogleTest allows to
// hold letters, digits and underscores and which must be unique within the suite.
struct ListCase {
  std::string label;
  std::string text;
  std::vector<std::string> bases;  // when it is read
  std::string error;               // when it is refused
};

class MirrorListReading : public ::testing::TestWithParam<ListCase> {};

TEST_P(MirrorListReading, ReadsByTypeAndRefusesWhatIsDamaged) {
  const auto& c = GetParam();
  auto list = parse_mirror_list(c.text);
  // The row picks the branch. The ASSERT in each of them comes first because the list can be used
  // only after success and the error only after a refusal.
  if (c.error.empty()) {
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list->bases, c.bases);
  } else {
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error(), c.error);
  }
}

// Well-formed JSON with a well-formed base. The filler alone reaches the limit and the text around
// it goes past, so size is the one reason to refuse it.
const std::string kHuge = list_of(R"([{"base": "http://a.example.org/)" +
                                  std::string(kMaxMirrorListBytes, 'x') + R"("}])");

std::string many_mirrors(std::size_t count) {
  std::string mirrors = "[";
  for (std::size_t i = 0; i < count; ++i) {
    // A comma goes before each entry but the first, as JSON allows none after the last.
    if (i != 0) mirrors += ',';
    mirrors += R"({"base": "http://m)";
    mirrors += std::to_string(i);
    mirrors += R"(.example.org"})";
  }
  mirrors += ']';
  return list_of(mirrors);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MirrorListReading,
    ::testing::Values(
        ListCase{"TwoMirrors",
                 list_of(R"([{"base": "https://m1.example.org/game/"},
                              {"base": "HTTP://203.0.113.7:8080"}])"),
                 {"https://m1.example.org/game", "HTTP://203.0.113.7:8080"},
                 ""},
        ListCase{"Empty", list_of("[]"), {}, ""},
        ListCase{"UnknownKeysIgnored",
                 R"({"format": 1, "note": "x", "mirrors": [{"base": "http://a", "weight": 3}]})",
                 {"http://a"},
                 ""},
        ListCase{"DuplicatesKeptOnce",
                 list_of(R"([{"base": "http://a/g"}, {"base": "http://A/g/"},
                              {"base": "http://a/G"}])"),
                 {"http://a/g", "http://a/G"},
                 ""},
        ListCase{
            "Torn", list_of(R"([{"base": "http://a"})"), {}, "the mirror list is not valid JSON"},
        ListCase{"EmptyText", "", {}, "the mirror list is not valid JSON"},
        ListCase{"Huge", kHuge, {}, "the mirror list is larger than 64 KiB"},
        ListCase{"NotAnObject", R"(["http://a"])", {}, "the mirror list must be a JSON object"},
        ListCase{"FormatMissing", R"({"mirrors": []})", {}, "`format` is missing"},
        ListCase{"FormatText",
                 R"({"format": "1", "mirrors": []})",
                 {},
                 "`format` must be 1: the list is of a format this launcher does not read"},
        ListCase{"FormatNewer",
                 R"({"format": 2, "mirrors": []})",
                 {},
                 "`format` must be 1: the list is of a format this launcher does not read"},
        ListCase{"MirrorsMissing", R"({"format": 1})", {}, "`mirrors` is missing"},
        ListCase{"MirrorsNotArray",
                 list_of(R"({"base": "http://a"})"),
                 {},
                 "`mirrors` must be an array"},
        ListCase{"EntryAString", list_of(R"(["http://a"])"), {}, "`mirrors[0]` must be an object"},
        ListCase{"BaseMissing",
                 list_of(R"([{"base": "http://a"}, {"url": "http://b"}])"),
                 {},
                 "`mirrors[1]`.base is missing"},
        ListCase{
            "BaseANumber", list_of(R"([{"base": 7}])"), {}, "`mirrors[0]`.base must be a string"},
        ListCase{"NotHttp",
                 list_of(R"([{"base": "ftp://a.example.org"}])"),
                 {},
                 "`mirrors[0]`.base: the base URL must begin with http:// or https://"},
        ListCase{"FileUrl",
                 list_of(R"([{"base": "file:///srv/game"}])"),
                 {},
                 "`mirrors[0]`.base: the base URL must begin with http:// or https://"},
        ListCase{"NoHost",
                 list_of(R"([{"base": "https:///game"}])"),
                 {},
                 "`mirrors[0]`.base: the base URL has no host"},
        ListCase{"Query",
                 list_of(R"([{"base": "http://a/?x=1"}])"),
                 {},
                 "`mirrors[0]`.base: the base URL must not have a query (?) or a fragment (#)"},
        ListCase{"Blank",
                 list_of(R"([{"base": "http://a b"}])"),
                 {},
                 "`mirrors[0]`.base: the base URL may hold printable ASCII characters only; "
                 "write blanks and other characters percent-encoded"},
        ListCase{"TooMany",
                 many_mirrors(kMaxMirrors + 1),
                 {},
                 "the mirror list names more than 32 mirrors"}),
    [](const auto& test) { return test.param.label; });

TEST(MirrorList, WhatTheToolWritesIsReadBackTheSame) {
  const MirrorList list{{"https://m1.example.org/game", "http://203.0.113.7:8080"}};
  // Compared as exact text, which fixes the key order, the indent of two blanks and the final line
  // end; reading it back then shows that no base is changed on the way.
  const std::string text = mirror_list_json(list);
  EXPECT_EQ(text,
            "{\n  \"format\": 1,\n  \"mirrors\": [\n    {\n      \"base\": "
            "\"https://m1.example.org/game\"\n    },\n    {\n      \"base\": "
            "\"http://203.0.113.7:8080\"\n    }\n  ]\n}\n");
  auto read = parse_mirror_list(text);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->bases, list.bases);
}

// One row for mirrored_url. The expected value is nullopt when the URL does not lie under the
// origin, which means that the mirror has no copy to offer.
struct UrlCase {
  std::string label;
  std::string url;
  std::string origin;
  std::optional<std::string> mirrored;  // on the mirror "https://m.example.org/g"
};

class MirroredUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(MirroredUrl, KeepsTheRestAfterTheOriginsBase) {
  const auto& c = GetParam();
  EXPECT_EQ(mirrored_url(c.url, c.origin, "https://m.example.org/g"), c.mirrored);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, MirroredUrl,
    ::testing::Values(
        UrlCase{"UnderTheBase", "http://o.example.org/game/data/a%20b.tre",
                "http://o.example.org/game", "https://m.example.org/g/data/a%20b.tre"},
        UrlCase{"HostOnlyBase", "http://127.0.0.1:8080/tre/x.bin", "http://127.0.0.1:8080",
                "https://m.example.org/g/tre/x.bin"},
        UrlCase{"HostLetterCase", "http://O.Example.ORG/game/a", "http://o.example.org/game",
                "https://m.example.org/g/a"},
        UrlCase{"QueryKept", "http://o/game/a?v=2", "http://o/game",
                "https://m.example.org/g/a?v=2"},
        UrlCase{"ElsewhereKeepsItsSource", "https://cdn.example.net/game/a",
                "http://o.example.org/game", std::nullopt},
        UrlCase{"OtherScheme", "https://o.example.org/game/a", "http://o.example.org/game",
                std::nullopt},
        UrlCase{"PathLetterCaseCounts", "http://o/Game/a", "http://o/game", std::nullopt},
        UrlCase{"BaseMustEndAtASlash", "http://o/gamestore/a", "http://o/game", std::nullopt},
        UrlCase{"PortIsPartOfTheHost", "http://o:8080/game/a", "http://o", std::nullopt},
        UrlCase{"TheBaseItself", "http://o/game", "http://o/game", std::nullopt},
        UrlCase{"NoOrigin", "http://o/game/a", "", std::nullopt}),
    [](const auto& test) { return test.param.label; });

TEST(MirrorSources, OriginFirstThenEachBaseOnceInOrder) {
  const Sources sources = combine_sources(
      "http://o/game", {{"http://a", "http://O/game", "https://b/x"}, {"http://A", "http://c"}});
  EXPECT_EQ(sources.origin, "http://o/game");
  EXPECT_EQ(sources.mirrors, (std::vector<std::string>{"http://a", "https://b/x", "http://c"}));
  EXPECT_EQ(sources.bases(),
            (std::vector<std::string>{"http://o/game", "http://a", "https://b/x", "http://c"}));

  EXPECT_EQ(source_urls("http://o/game/d/f.bin", sources),
            (std::vector<std::string>{"http://o/game/d/f.bin", "http://a/d/f.bin",
                                      "https://b/x/d/f.bin", "http://c/d/f.bin"}));
  // A file outside the origin's base has its own URL as the single source, even though mirrors are
  // configured.
  EXPECT_EQ(source_urls("https://cdn.example.net/f.bin", sources),
            (std::vector<std::string>{"https://cdn.example.net/f.bin"}));
  EXPECT_EQ(source_urls("http://o/game/f", combine_sources("http://o/game", {})),
            (std::vector<std::string>{"http://o/game/f"}));
}

TEST(MirrorSources, TheSettingIsSplitAtCommasAndBlanksAndBadEntriesAreLeftOutWithALogLine) {
  // A run of commas and blanks counts as one separator, so ",, \t" yields no empty entries.
  EXPECT_EQ(split_mirror_setting(" http://a,https://b/x ,, \thttp://c\n"),
            (std::vector<std::string>{"http://a", "https://b/x", "http://c"}));
  EXPECT_TRUE(split_mirror_setting(" , ").empty());

  // Stands before the call so that the log line written during it is captured.
  CaptureDiag diag;
  // The bad entry costs only itself: the bases on both sides of it are kept, and the log line
  // repeats it as it was written.
  EXPECT_EQ(mirror_setting_bases("http://a/, ftp://b https://c/g"),
            (std::vector<std::string>{"http://a", "https://c/g"}));
  EXPECT_EQ(diag.err(), (std::vector<std::string>{
                            "Mirror \"ftp://b\" of DROVANTA_MIRRORS ignored: the base URL must "
                            "begin with http:// or https://"}));
}

TEST(MirrorSources, TheEnvironmentReplacesTheBuildsListUnderAutomationOnly) {
  // Tests are built without mirrors.
  EnvironmentOverride mirrors("DROVANTA_MIRRORS", "http://a.example.org, http://b.example.org/g");
  {
    // The inner scope ends this override before the next one sets the same variable.
    EnvironmentOverride automation("DROVANTA_AUTOMATION", std::nullopt);
    EXPECT_TRUE(configured_mirrors().empty());
  }
  EnvironmentOverride automation("DROVANTA_AUTOMATION", "1");
  EXPECT_EQ(configured_mirrors(),
            (std::vector<std::string>{"http://a.example.org", "http://b.example.org/g"}));
  // A second override of the same variable on top of the first. A value with no entries gives no
  // mirrors; as locals are destroyed in reverse order, this one is undone before the first.
  EnvironmentOverride none("DROVANTA_MIRRORS", ",");
  EXPECT_TRUE(configured_mirrors().empty());
}

}  // namespace
}  // namespace drovanta
