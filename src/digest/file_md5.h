#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace drovanta {

// The MD5 digest of the file's whole content as 32 lower-case hexadecimal digits, or the
// operating system's description of the error that stopped the read (a directory is an error).
// The file is streamed through fixed buffers, so memory stays bounded whatever its size; while
// other threads hash files too, they are hashed together (see multi_buffer_md5.h).
// on_read, when given, hears every piece read, in file order, before it is hashed: for progress
// displays and for what is computed from the same read (a block index).
using PieceListener = std::function<void(std::string_view piece)>;
Expected<std::string> file_md5(const std::filesystem::path& path,
                               const PieceListener& on_read = {});

}  // namespace drovanta
