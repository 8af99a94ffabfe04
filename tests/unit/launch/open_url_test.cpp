/*
 * Checks the rule for which addresses open_url() passes to the system's opener, and what it
 * returns and prints in each outcome. The fakes and the capture are made anew for each address, so
 * the recorded addresses and lines belong to that address alone. Success prints one line; a
 * refusal or an opener error prints none and is told only through the returned error.
 */
#include "launch/open_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture_diag.h"
#include "support/fake_services.h"

namespace drovanta {
namespace {

using testing::CaptureDiag;
using testing::FakeServices;

TEST(OpenUrl, HandsAllowedAddressesOverUnchanged) {
  for (std::string url : {"https://example.com/chat?x=1#y", "http://127.0.0.1:8080/",
                          "HTTPS://EXAMPLE.COM", "mailto:someone@example.com", "tel:+441234567"}) {
    SCOPED_TRACE(url);
    FakeServices fakes;
    CaptureDiag diag;

    auto opened = open_url(fakes.services, url);

    ASSERT_TRUE(opened) << opened.error();
    // The address is recorded exactly as given: the upper-case scheme is accepted but not
    // rewritten.
    EXPECT_EQ(fakes.links.opened, std::vector<std::string>{url});
    EXPECT_EQ(diag.out(), std::vector<std::string>{"Opened URL: " + url});
  }
}

TEST(OpenUrl, RefusesOtherSchemesWithoutCallingTheOpener) {
  // Several entries differ from an allowed address by one detail: an extra letter in the scheme, a
  // missing colon, a single slash, backslashes or a leading space.
  for (std::string url :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "smb://server/share",
        "httpx://example.com", "https//example.com", "http:example.com", "https:/example.com",
        "HTTP:\\\\example.com", "/usr/bin/xterm", "C:\\Windows\\System32\\calc.exe",
        " https://x.com", "", ":https", "vbscript:msgbox"}) {
    SCOPED_TRACE(url);
    FakeServices fakes;
    CaptureDiag diag;

    auto opened = open_url(fakes.services, url);

    ASSERT_FALSE(opened);
    // rfind() with position 0 matches only at the start, so this asks whether the error begins
    // with the prefix.
    EXPECT_EQ(opened.error().rfind("Failed to open URL: ", 0), 0u);
    // Some reason must follow the prefix.
    EXPECT_GT(opened.error().size(), std::string("Failed to open URL: ").size());
    EXPECT_TRUE(fakes.links.opened.empty());
    EXPECT_TRUE(diag.out().empty());
  }
}

TEST(OpenUrl, OpenerFailureIsTheMessageAndNoLine) {
  FakeServices fakes;
  CaptureDiag diag;
  // Makes the fake opener fail, so an allowed address gets past the scheme check and fails in the
  // opener.
  fakes.links.error = "No application is registered";

  auto opened = open_url(fakes.services, "https://example.com");

  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Failed to open URL: No application is registered");
  EXPECT_TRUE(diag.out().empty());
  EXPECT_TRUE(diag.err().empty());
}

}  // namespace
}  // namespace drovanta
