#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace drovanta::posix {

// Starts programs detached (their own session, reparented away from the launcher, so nothing is
// left to reap) with the working directory set. A Windows program (one that starts with "MZ")
// is started through `wine` from PATH. Failures carry the system's error text.
class PosixProcessLauncher : public ProcessLauncher {
 public:
  Expected<void> start_detached(const std::filesystem::path& program,
                                const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir) override;
};

// Whether the file starts with the two bytes "MZ" of a Windows executable.
bool is_windows_executable(const std::filesystem::path& program);

// The first executable regular file of that name in the absolute directories of PATH.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

}  // namespace drovanta::posix
