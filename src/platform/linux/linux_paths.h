#pragma once

#include <filesystem>
#include <string>

#include "platform/services.h"

namespace drovanta::posix {

// XDG locations: app data in $XDG_DATA_HOME (else ~/.local/share) under the application id, and
// ~/Games/Drovanta as the default installation directory.
class LinuxPaths : public Paths {
 public:
  Expected<std::filesystem::path> app_data_dir() override;
  std::string default_install_dir() override;
};

}  // namespace drovanta::posix
