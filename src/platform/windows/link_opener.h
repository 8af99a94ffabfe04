#pragma once

#include <string>

#include "platform/services.h"

namespace drovanta::windows {

// Opens an address with the system's default handler for it (the shell's execute function).
class ShellLinkOpener : public LinkOpener {
 public:
  Expected<void> open(const std::string& uri) override;
};

}  // namespace drovanta::windows
