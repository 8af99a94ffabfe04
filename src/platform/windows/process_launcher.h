#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/services.h"

namespace drovanta::windows {

// Starts programs with CreateProcessW and lets go of them at once: the handles are closed, nothing
// waits. The child gets the launcher's environment and standard handles, and no other handle.
// Failures carry the system's error text.
class WindowsProcessLauncher : public ProcessLauncher {
 public:
  Expected<void> start_detached(const std::filesystem::path& program,
                                const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir) override;
  // `cmd /C start "" <program>` from the system directory, without a console window. A path the
  // interpreter would read differently (see is_plain_for_command_interpreter) is started the way
  // `start` starts a program instead: created directly, and handed to the shell's execute
  // function, which shows the elevation prompt, when the program demands elevation.
  Expected<void> start_allowing_elevation(const std::filesystem::path& program,
                                          const std::filesystem::path& working_dir) override;
};

}  // namespace drovanta::windows
