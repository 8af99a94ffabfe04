#pragma once

#include <string_view>

namespace drovanta {

// The application's identifier; it also names the per-user data folders on every system.
inline constexpr std::string_view kApplicationIdentifier = "com.admin.DrovantaLauncher";

}  // namespace drovanta
