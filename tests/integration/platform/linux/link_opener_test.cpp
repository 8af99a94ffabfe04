#include "platform/linux/link_opener.h"

#include <gtest/gtest.h>

namespace drovanta::posix {
namespace {

// Opening a real web address would start a browser, so only the refusal path runs here: a
// scheme no application handles comes back as GIO's own error text.
TEST(GioLinkOpener, UnknownSchemeFailsWithTheSystemText) {
  auto opened = GioLinkOpener().open("drovanta-no-such-scheme:test");

  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
}

}  // namespace
}  // namespace drovanta::posix
