#pragma once

#include <cstdlib>
#include <string_view>

namespace drovanta {

// DROVANTA_AUTOMATION=1: end-to-end tests drive the launcher through WebDriver and may use the
// switches meant for them.
inline bool automation_enabled() {
  const char* value = std::getenv("DROVANTA_AUTOMATION");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace drovanta
