#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace drovanta {

// A name the file system gave (one component), as UTF-8 text: the bytes themselves on Linux
// when they are valid UTF-8, the UTF-16 of Windows when it is valid (no unpaired surrogate).
// Nothing when the name is not valid Unicode text.
std::optional<std::string> utf8_system_name(const std::filesystem::path& component);

// The same name ready to print whatever it holds (see shown_name): invalid bytes appear as
// \xNN, an unpaired surrogate as U+FFFD.
std::string shown_system_name(const std::filesystem::path& component);

}  // namespace drovanta
