#pragma once

#include <string>

#include "platform/services.h"

namespace drovanta::posix {

// Opens a URI with the desktop's default handler for its scheme (GIO).
class GioLinkOpener : public LinkOpener {
 public:
  Expected<void> open(const std::string& uri) override;
};

}  // namespace drovanta::posix
