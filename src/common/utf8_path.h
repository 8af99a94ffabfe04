#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace drovanta {

// Paths from and to the UTF-8 text the page, the manifest and the settings file carry. The plain
// std::filesystem::path(std::string) reads the bytes in the system's narrow encoding, which on
// Windows is the ANSI code page and turns non-ASCII names into mojibake.
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace drovanta
