#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/expected.h"

// Whole-file reads and writes of small text files, with the system's error text on failure.
namespace drovanta {

// The file's bytes; fails when it is not a regular file, is larger than max_bytes, cannot be
// opened or read, or is not valid UTF-8.
Expected<std::string> read_utf8_file(const std::filesystem::path& path, std::size_t max_bytes);

// Replaces the file's content with the text. The text goes to a sibling file first and is then
// renamed over the target, so a failed write (a full disk, say) leaves the old file untouched.
Expected<void> replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace drovanta
