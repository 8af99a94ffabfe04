#include <gtest/gtest.h>

#include "net/http_client.h"

namespace drovanta {
namespace {

TEST(HttpStatus, StandardReasonPhrasesAndTheUnknownForm) {
  struct Case {
    long status;
    std::string_view phrase;
    std::string text;
  };
  const std::vector<Case> cases = {
      {200, "OK", "200 OK"},
      {201, "Created", "201 Created"},
      {206, "Partial Content", "206 Partial Content"},
      {226, "IM Used", "226 IM Used"},
      {308, "Permanent Redirect", "308 Permanent Redirect"},
      {404, "Not Found", "404 Not Found"},
      {418, "I'm a teapot", "418 I'm a teapot"},
      {429, "Too Many Requests", "429 Too Many Requests"},
      {451, "Unavailable For Legal Reasons", "451 Unavailable For Legal Reasons"},
      {503, "Service Unavailable", "503 Service Unavailable"},
      {511, "Network Authentication Required", "511 Network Authentication Required"},
      {209, "", "209 <unknown status code>"},
      {427, "", "427 <unknown status code>"},
      {509, "", "509 <unknown status code>"},
      {599, "", "599 <unknown status code>"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(reason_phrase(test.status), test.phrase) << test.status;
    EXPECT_EQ(status_text(test.status), test.text) << test.status;
  }
}

}  // namespace
}  // namespace drovanta

namespace drovanta {
namespace {

TEST(ContentRange, OnlyAWellFormedByteRangeIsRead) {
  struct Case {
    const char* value;
    bool read;
    std::uint64_t first, last;
    std::optional<std::uint64_t> complete;
  };
  const Case cases[] = {
      {"bytes 100-199/200", true, 100, 199, 200},
      {"bytes 0-0/1", true, 0, 0, 1},
      {"bytes 5-9/*", true, 5, 9, std::nullopt},
      {"bytes 100-199/150", false, 0, 0, std::nullopt},
      {"bytes 200-100/300", false, 0, 0, std::nullopt},
      {"bytes */300", false, 0, 0, std::nullopt},
      {"items 0-1/2", false, 0, 0, std::nullopt},
      {"bytes -1-5/9", false, 0, 0, std::nullopt},
      {"bytes 1-2/3x", false, 0, 0, std::nullopt},
      {"bytes 99999999999999999999-1/2", false, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto range = parse_content_range(c.value);
    ASSERT_EQ(range.has_value(), c.read);
    if (!range) continue;
    EXPECT_EQ(range->first, c.first);
    EXPECT_EQ(range->last, c.last);
    EXPECT_EQ(range->complete, c.complete);
  }
}

}  // namespace
}  // namespace drovanta
