#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/expected.h"
#include "common/json.h"
#include "platform/services.h"
#include "published/file_manifest.h"
#include "sync/locked.h"

namespace drovanta {

// What the checks of one download run share.
struct CheckPhase {
  Locked<Manifest> files_to_download;
  Locked<std::uint64_t> files_checked;
  std::uint64_t manifest_count = 0;
};

// The payload of a `verification-progress` event, keys in order.
Json verification_progress(const std::string& file_name, std::uint64_t files_checked,
                           std::uint64_t total_files, const std::string& status);

// Checks one entry of a download run: emits "checking" and then the verdict as
// `verification-progress`, prints the verdict and queues the entry in files_to_download when it
// needs downloading. Never fails. `digest_of_file`, when given, supplies the file's digest (see
// DigestsAhead); otherwise the check hashes the file itself.
void check_file(const FileManifest& entry, const std::string& install_dir, CheckPhase& phase,
                EventSink& events,
                const std::function<Expected<std::string>()>& digest_of_file = {});

}  // namespace drovanta
