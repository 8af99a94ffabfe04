#pragma once

#include <filesystem>
#include <string>

#include "common/expected.h"

namespace drovanta {

// The MD5 digest of the file's whole content as 32 lower-case hexadecimal digits, or the
// operating system's description of the error that stopped the read (a directory is an error).
// The file is streamed through a fixed buffer, so memory stays bounded whatever its size.
Expected<std::string> file_md5(const std::filesystem::path& path);

}  // namespace drovanta
