#pragma once

#include <string>

#include "common/expected.h"
#include "platform/services.h"
#include "sync/file_manifest.h"
#include "sync/http_client.h"

namespace drovanta {

// Brings the installation directory into line with the manifest: creates it, checks every
// entry (8 at a time), then downloads what is missing or damaged (5 at a time). Ends at the
// first failure with its message; files already written stay on disk. A manifest with a name
// leading outside the directory is refused before anything is touched, and so is a second run
// on a directory that a run (of any launcher process) is already working on.
Expected<void> download_files(const std::string& install_dir, const Manifest& manifest,
                              Services& services, HttpTimeouts timeouts = {});

}  // namespace drovanta
