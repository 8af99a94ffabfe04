#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "common/expected.h"
#include "net/http_client.h"
#include "net/retry_policy.h"
#include "net/server_wait.h"
#include "published/file_manifest.h"
#include "published/manifest_signature.h"

namespace drovanta {

// Where the game's manifest comes from, and the key its signature must hold.
struct ManifestSource {
  std::string url;
  std::optional<PublicKey> key;
  HttpTimeouts timeouts;
};

// The manifest for a run: fetched whole, as fetch_manifest does, and kept in the app data folder
// with its validators so that the next update check can ask whether it changed. Without an app
// data folder nothing is kept.
Expected<Manifest> fetch_manifest_for_run(const std::optional<std::filesystem::path>& app_data_dir,
                                          const ManifestSource& source, const RetryPolicy& retry,
                                          const RetryWatch& watch);

// What an update of an installed game would download.
struct GameUpdate {
  Manifest entries;
  std::uint64_t bytes = 0;
  // The directory has a record of its verification: without one nothing can be told without
  // reading every file, and the update is reported empty.
  bool recorded = true;
};

// Asks the server whether the manifest changed since the launcher last fetched it (one request,
// answered 304 when it did not), then compares it with the record of the directory's last
// verification and looks at every file (see find_changed_files). Brings the record up to date
// with what it learnt. Writes nothing to the log: the caller tells the outcome. Fails with the
// fetch's message when the manifest cannot be had, or when `stop` came first.
Expected<GameUpdate> check_game_update(const std::filesystem::path& app_data_dir,
                                       const std::string& install_dir, const ManifestSource& source,
                                       std::stop_token stop = {});

}  // namespace drovanta
