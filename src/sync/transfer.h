#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "platform/services.h"
#include "sync/file_manifest.h"
#include "sync/http_client.h"
#include "sync/locked.h"

namespace drovanta {

// What the transfers of one download run share.
struct DownloadPhase {
  std::shared_ptr<HttpClient> client;
  std::chrono::steady_clock::time_point start_time;
  Locked<std::vector<std::string>> current_files;
  Locked<std::uint64_t> total_downloaded_bytes;
  Locked<std::uint64_t> files_completed;
  std::uint64_t total_bytes_to_download = 0;
  std::uint64_t total_files = 0;
};

// Downloads one entry into the installation directory: streams the body straight to its final
// path, emits `download-progress` after every piece, then checks the written file's digest and
// asks the user about a mismatch. Stops at its next network wait once `stop` is requested.
// The entry's name must already have passed check_manifest_name.
Expected<void> transfer_file(const FileManifest& entry, const std::string& install_dir,
                             DownloadPhase& phase, EventSink& events, Dialogs& dialogs,
                             std::stop_token stop);

}  // namespace drovanta
