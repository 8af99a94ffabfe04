#pragma once

#include <cstdint>
#include <string>

#include "common/expected.h"
#include "net/download_control.h"
#include "net/http_client.h"
#include "net/retry_policy.h"
#include "platform/services.h"
#include "published/file_manifest.h"

namespace drovanta {

// Brings the installation directory into line with the manifest: creates it, checks every
// entry (8 at a time), then downloads what is missing or damaged (5 at a time). Ends at the
// first failure with its message; files already written stay on disk. A manifest with a name
// leading outside the directory is refused before anything is touched, and so is a second run
// on a directory that a run (of any launcher process) is already working on.
//
// Files that an earlier run left partial are continued (see transfer_file), and the run keeps
// its journal in the app data folder so that the next run can do the same. Before the first
// transfer the run checks that what it still has to write fits on the directory's volume. While
// the download phase lasts, `download-progress` comes at least once a second. The player's
// pause, cancel and speed limit reach the run through `control`; a cancelled run fails with
// "Download cancelled".
// What a run leaves free on the directory's volume: a body larger than any bound can foresee
// stops there rather than fill the disk the system and the game need.
inline constexpr std::uint64_t kDiskReserveBytes = 32 * 1024 * 1024;

struct DownloadOptions {
  HttpTimeouts timeouts;
  RetryPolicy retry;
  DownloadControl* control = nullptr;  // none: a control of the run's own, never used
  std::uint64_t disk_reserve = kDiskReserveBytes;
};

Expected<void> download_files(const std::string& install_dir, const Manifest& manifest,
                              Services& services, const DownloadOptions& options = {});

// Whether an installation begun in the directory has never completed there.
bool install_unfinished(Services& services, const std::string& install_dir);

}  // namespace drovanta
