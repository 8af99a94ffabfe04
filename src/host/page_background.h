#pragma once

#include <cstdint>

namespace drovanta {

struct RgbColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// The colour the page paints under everything (--page-background in page/src/styles.css). Both
// shells give it to the window and the web view before the page's first frame, so nothing
// flashes white at start or at an update's hand-over.
inline constexpr RgbColour kPageBackground{0x00, 0x00, 0x00};

}  // namespace drovanta
