/*
 * Runs one table of status codes through reason_phrase and status_text. A code with a standard
 * phrase gives "404 Not Found"; one without gives an empty phrase and a placeholder after the
 * number.
 */
#include <gtest/gtest.h>

#include "sync/http_client.h"

namespace drovanta {
namespace {

TEST(HttpStatus, StandardReasonPhrasesAndTheUnknownForm) {
  struct Case {
    long status;
    std::string_view phrase;
    std::string text;
  };
  // The last four codes have no standard phrase, though 209, 427 and 509 lie in ranges where
  // neighbouring codes do, so a lookup by range would be caught.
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
