#include "host/page_background.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "common/utf8_path.h"
#include "test_paths.h"

namespace drovanta {
namespace {

std::string page_stylesheet() {
  std::ifstream in(path_from_utf8(DROVANTA_TEST_PAGE_STYLES), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hex_of(RgbColour colour) {
  char text[8];
  std::snprintf(text, sizeof(text), "#%02x%02x%02x", colour.red, colour.green, colour.blue);
  return text;
}

// The shells paint the window before the page does: a colour other than the page's would flash.
TEST(PageBackground, IsTheColourThePageStylesheetPaints) {
  const std::string sheet = page_stylesheet();
  ASSERT_FALSE(sheet.empty()) << DROVANTA_TEST_PAGE_STYLES;
  const std::regex declaration(R"(--page-background:\s*(#[0-9a-fA-F]{6})\s*;)");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(sheet, found, declaration))
      << "the stylesheet declares --page-background as #rrggbb";
  std::string declared = found[1];
  for (char& c : declared) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(declared, hex_of(kPageBackground));
  EXPECT_FALSE(std::regex_search(found.suffix().str(), declaration)) << "declared once";
  // The document itself is painted with it, not only a component drawn later.
  EXPECT_NE(sheet.find("background: var(--page-background)"), std::string::npos);
}

}  // namespace
}  // namespace drovanta
