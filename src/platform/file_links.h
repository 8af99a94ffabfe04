#pragma once

#include <filesystem>

#include "common/expected.h"

namespace drovanta {

// Links in a folder tree, for walks that must stay inside it.

// Whether the path itself, not what it leads to, is a link: a symbolic link, or on Windows any
// reparse point (a junction, say).
Expected<bool> is_link(const std::filesystem::path& path);

// The absolute path with every link on the way resolved; fails when the path leads nowhere.
// Paths resolved this way can be compared with each other component by component.
Expected<std::filesystem::path> resolved_path(const std::filesystem::path& path);

}  // namespace drovanta
