/*
 * Lower-casing must change non-ASCII letters in UTF-8 too, leave digits alone and accept empty
 * text.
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

}  // namespace
}  // namespace drovanta
