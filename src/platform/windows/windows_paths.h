#pragma once

#include <filesystem>
#include <string>

#include "platform/services.h"

namespace drovanta::windows {

// The roaming application data folder under the application id, and a Drovanta folder on the
// system drive as the default installation directory.
class WindowsPaths : public Paths {
 public:
  Expected<std::filesystem::path> app_data_dir() override;
  std::string default_install_dir() override;
};

}  // namespace drovanta::windows
