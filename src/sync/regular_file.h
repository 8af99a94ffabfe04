#pragma once

#include <filesystem>

#include "common/expected.h"

namespace drovanta {

// Game files are regular files. Anything else at their path (a directory, a FIFO, a device, a
// socket) is refused before it is opened for reading or writing, so nothing opened can block.

// Succeeds when the path (links followed) names a regular file; otherwise fails with what it is
// instead, or with the system's error when it cannot be examined (a missing file, say).
Expected<void> regular_file_check(const std::filesystem::path& path);

// The same for an open file descriptor.
Expected<void> regular_file_check(int fd);

}  // namespace drovanta
