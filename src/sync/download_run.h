#pragma once

#include <string>

#include "common/expected.h"
#include "platform/services.h"
#include "sync/file_manifest.h"

namespace drovanta {

// Brings the installation directory into line with the manifest: creates it, checks every
// entry (8 at a time), then downloads what is missing or damaged (5 at a time). Ends at the
// first failure with its message; files already written stay on disk. A second run on a
// directory that a run is already working on is refused.
Expected<void> download_files(const std::string& install_dir, const Manifest& manifest,
                              Services& services);

}  // namespace drovanta
