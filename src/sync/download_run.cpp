#include "sync/download_run.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/diag.h"
#include "common/utf8_path.h"
#include "platform/directory_lock.h"
#include "sync/file_check.h"
#include "sync/task_set.h"
#include "sync/transfer.h"

namespace drovanta {
namespace {

constexpr std::size_t kCheckBatch = 8;
constexpr std::size_t kTransferBatch = 5;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;

Failure report(std::string message) {
  diag::err("ERROR: " + message);
  return fail(std::move(message));
}

Expected<void> prepare_directory(const std::string& install_dir) {
  diag::out("Creating install directory if needed: " + install_dir);
  std::error_code error;
  std::filesystem::create_directories(path_from_utf8(install_dir), error);
  if (error) {
    return report("Failed to create install directory '" + install_dir + "': " + error.message());
  }
  diag::out("✓ Install directory ready");
  return {};
}

Expected<Manifest> check_all(const std::string& install_dir, const Manifest& manifest,
                             Services& services) {
  CheckPhase phase;
  phase.manifest_count = manifest.size();
  std::vector<BatchTask> checks;
  checks.reserve(manifest.size());
  for (const FileManifest& entry : manifest) {
    checks.push_back([&phase, &services, entry, install_dir](std::stop_token) -> Expected<void> {
      check_file(entry, install_dir, phase, services.events);
      return {};
    });
  }
  auto checked =
      run_in_batches(services.tasks, std::move(checks), kCheckBatch,
                     [](const TaskOutcome& outcome) -> Expected<void> {
                       if (!outcome.ran || !outcome.result) {
                         return fail("Verification task error: " + outcome.result.error());
                       }
                       return {};
                     });
  if (!checked) return checked.failure();
  return phase.files_to_download.copy();
}

// Sizes come from the server; a sum beyond 64 bits stays at the largest value, not wrapped.
std::uint64_t total_size(const Manifest& selected) {
  std::uint64_t total = 0;
  for (const FileManifest& entry : selected) {
    total = entry.size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + entry.size;
  }
  return total;
}

void log_selection(const Manifest& selected, std::uint64_t total_bytes) {
  diag::out("Files to download:");
  for (const FileManifest& entry : selected) diag::out("  - " + entry.name);
  diag::out(fmt::format("Total download size: {:.2f} GB", static_cast<double>(total_bytes) / kGiB));
}

Expected<void> judge_transfer(const TaskOutcome& outcome) {
  if (!outcome.ran) {
    diag::err("Task join error: " + outcome.result.error());
    return fail("Task error: " + outcome.result.error());
  }
  if (!outcome.result) {
    diag::err("Download error: " + outcome.result.error());
    return outcome.result;
  }
  return {};
}

Expected<void> download_all(const std::string& install_dir, const Manifest& selected,
                            std::uint64_t total_bytes, Services& services, HttpTimeouts timeouts) {
  DownloadPhase phase;
  phase.total_bytes_to_download = total_bytes;
  phase.total_files = selected.size();
  phase.start_time = std::chrono::steady_clock::now();
  auto client = HttpClient::create(timeouts);
  if (!client) return report("Failed to create the HTTP client: " + client.error());
  phase.client = std::move(*client);

  std::vector<BatchTask> transfers;
  transfers.reserve(selected.size());
  for (const FileManifest& entry : selected) {
    transfers.push_back([&phase, &services, entry, install_dir](std::stop_token stop) {
      return transfer_file(entry, install_dir, phase, services.events, services.dialogs, stop);
    });
  }
  auto downloaded =
      run_in_batches(services.tasks, std::move(transfers), kTransferBatch, judge_transfer);
  if (!downloaded) return downloaded;

  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - phase.start_time).count();
  const auto bytes = static_cast<double>(phase.total_downloaded_bytes.copy());
  const double speed = elapsed > 0 ? bytes / elapsed / kMiB : 0.0;
  diag::out("All files downloaded successfully!");
  diag::out(fmt::format("Total time: {:.1f}s, Average speed: {:.2f} MB/s", elapsed, speed));
  return {};
}

// The page may hand over any manifest, so names are checked before any path is formed.
Expected<void> check_names(const Manifest& manifest) {
  for (const FileManifest& entry : manifest) {
    if (auto allowed = check_manifest_name(entry.name); !allowed) return report(allowed.error());
  }
  return {};
}

// One run per directory, also across launcher processes: two runs would write the same files,
// and one's discard would delete what the other had just verified.
Expected<DirectoryLock> claim_directory(const std::string& install_dir) {
  auto lock = DirectoryLock::try_lock(path_from_utf8(install_dir));
  if (!lock) {
    return report("Failed to lock install directory '" + install_dir + "': " + lock.error());
  }
  if (!*lock) {
    return report("A download is already running for '" + install_dir +
                  "'; wait for it to finish before starting another");
  }
  return std::move(**lock);
}

Expected<void> run(const std::string& install_dir, const Manifest& manifest, Services& services,
                   HttpTimeouts timeouts) {
  auto selected = check_all(install_dir, manifest, services);
  if (!selected) return selected.failure();

  const std::size_t count = selected->size();
  diag::out("");
  diag::out(fmt::format("Verification complete: {} valid, {} need download",
                        manifest.size() - count, count));
  if (count == 0) {
    diag::out("All files are already valid!");
    return {};
  }

  const std::uint64_t total_bytes = total_size(*selected);
  log_selection(*selected, total_bytes);
  services.events.emit("download-started", Json(nullptr));

  return download_all(install_dir, *selected, total_bytes, services, timeouts);
}

}  // namespace

Expected<void> download_files(const std::string& install_dir, const Manifest& manifest,
                              Services& services, HttpTimeouts timeouts) {
  diag::out("=== DOWNLOAD_FILES COMMAND STARTED ===");
  diag::out("Install directory: " + install_dir);
  diag::out(fmt::format("Total files in manifest: {}", manifest.size()));

  if (auto names = check_names(manifest); !names) return names;
  if (auto ready = prepare_directory(install_dir); !ready) return ready;
  auto claim = claim_directory(install_dir);
  if (!claim) return claim.failure();
  return run(install_dir, manifest, services, timeouts);
}

}  // namespace drovanta
