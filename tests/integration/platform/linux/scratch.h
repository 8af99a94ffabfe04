#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratch_dir.h"

namespace drovanta::testing {

// Writes a program file with its run bit.
inline void write_executable(const std::filesystem::path& path, const std::string& bytes) {
  write_file(path, bytes);
  chmod(path.c_str(), 0755);
}

}  // namespace drovanta::testing
