#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace drovanta {

// A file name as the tool prints it. Plain UTF-8 text is shown as it is. Anything else goes in
// double quotes with escapes (\\, \", \xNN for control characters and invalid bytes, \u{NNNN}
// for other characters that could act on a terminal or hide, such as bidirectional controls),
// and so does a name with blanks at either end, so every name is seen as it really is.
std::string shown_name(std::string_view name);

// A path the tool was given or made, shown the same way.
std::string shown_path(const std::filesystem::path& path);

}  // namespace drovanta
