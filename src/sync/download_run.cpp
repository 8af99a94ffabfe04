#include "sync/download_run.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "common/utf8_path.h"
#include "digest/digests_ahead.h"
#include "platform/diag.h"
#include "platform/directory_lock.h"
#include "published/install_path.h"
#include "sync/blocks/block_reuse.h"
#include "sync/file_check.h"
#include "sync/records/app_data_record.h"
#include "sync/records/installed_files.h"
#include "sync/records/transfer_journal.h"
#include "sync/records/verified_files.h"
#include "sync/task_set.h"
#include "sync/transfer.h"

namespace drovanta {
namespace {

constexpr std::size_t kCheckBatch = 8;
constexpr std::size_t kTransfersAtOnce = 5;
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
  std::vector<std::filesystem::path> paths;
  for (const FileManifest& entry : manifest) paths.push_back(install_path(install_dir, entry.name));
  // Hashing runs ahead of the batches, so a batch that ends with a few large files leaves no
  // lane of the engine idle.
  DigestsAhead digests(services.tasks, std::move(paths),
                       DigestsAhead::default_streams(kCheckBatch));
  std::vector<BatchTask> checks;
  checks.reserve(manifest.size());
  for (std::size_t index = 0; index < manifest.size(); ++index) {
    checks.push_back([&, index](std::stop_token) -> Expected<void> {
      check_file(manifest[index], install_dir, phase, services.events,
                 [&digests, index] { return digests.take(index); });
      return {};
    });
  }
  auto checked = run_task_set(services.tasks, std::move(checks), kCheckBatch, Pacing::Batches,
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
std::uint64_t saturating_add(std::uint64_t total, std::uint64_t more) {
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  return more > kLargest - total ? kLargest : total + more;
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

// What the run still has to write beyond what the files already take (a file that is replaced
// in place or continued gives back or keeps what it has; an old copy kept until its new one is
// whole gives back nothing), and the reserve it leaves, against the volume's free space. A volume
// whose free space cannot be read does not hold the run up.
Expected<void> check_free_space(const std::string& install_dir, const Manifest& selected,
                                std::uint64_t reserve) {
  std::uint64_t needed = 0;
  for (const FileManifest& entry : selected) {
    std::error_code error;
    const auto on_disk = std::filesystem::file_size(install_path(install_dir, entry.name), error);
    const std::uint64_t has = error || keeps_old_copy(entry, on_disk) ? 0 : on_disk;
    if (entry.size > has) needed = saturating_add(needed, entry.size - has);
  }
  std::error_code error;
  const auto space = std::filesystem::space(path_from_utf8(install_dir), error);
  if (error || space.available == static_cast<std::uintmax_t>(-1)) return {};
  if (saturating_add(needed, reserve) <= space.available) return {};
  return report(fmt::format(
      "Not enough disk space for the download in '{}': it needs {:.2f} MB more, but only {:.2f} "
      "MB are free (the launcher keeps {:.0f} MB of the disk free)",
      install_dir, static_cast<double>(needed) / kMiB, static_cast<double>(space.available) / kMiB,
      static_cast<double>(reserve) / kMiB));
}

// Tells the page once a second how the phase stands, also while no byte arrives.
std::jthread start_heartbeat(DownloadPhase& phase, EventSink& events) {
  return std::jthread([&phase, &events](std::stop_token stop) {
    while (wait_unless_stopped(std::chrono::seconds(1), stop)) {
      events.emit("download-progress", download_progress(phase));
    }
  });
}

// The names no file of the run may be written under: the manifest's and, since an update passes
// only the entries that changed, those of the rest of the installation.
std::set<std::string> names_to_keep(const Manifest& manifest, const VerifiedFiles& verified) {
  std::set<std::string> names;
  for (const FileManifest& entry : manifest) names.insert(name_key(entry.name));
  for (const auto& [name, file] : verified) names.insert(name_key(name));
  return names;
}

Expected<void> download_all(const std::string& install_dir, const Manifest& manifest,
                            const Manifest& selected, std::uint64_t total_bytes, Services& services,
                            const DownloadOptions& options, DownloadControl& control,
                            std::stop_token cancelled, TransferJournal& journal,
                            const VerifiedFiles& verified) {
  DownloadPhase phase;
  phase.total_bytes_to_download = total_bytes;
  phase.total_files = selected.size();
  phase.repaired_files = count_known_versions(verified, selected);
  phase.manifest_names = names_to_keep(manifest, verified);
  phase.control = &control;
  phase.journal = &journal;
  phase.retry = options.retry;
  phase.disk_reserve = options.disk_reserve;
  phase.start_time = std::chrono::steady_clock::now();
  phase.meter.with([&](SpeedMeter& meter) { meter = SpeedMeter(phase.start_time); });
  auto client = HttpClient::create(options.timeouts);
  if (!client) return report("Failed to create the HTTP client: " + client.error());
  phase.client = std::move(*client);

  std::vector<BatchTask> transfers;
  transfers.reserve(selected.size());
  for (const FileManifest& entry : selected) {
    transfers.push_back([&phase, &services, entry, install_dir, cancelled](std::stop_token stop) {
      std::stop_source either;
      std::stop_callback on_stop(stop, [&either] { either.request_stop(); });
      std::stop_callback on_cancel(cancelled, [&either] { either.request_stop(); });
      return transfer_file(entry, install_dir, phase, services.events, services.dialogs,
                           either.get_token());
    });
  }
  std::jthread heartbeat = start_heartbeat(phase, services.events);
  // A long file takes one of the places while the files behind it go on through the others.
  auto downloaded = run_task_set(services.tasks, std::move(transfers), kTransfersAtOnce,
                                 Pacing::Window, judge_transfer);
  heartbeat.request_stop();
  heartbeat.join();
  if (!downloaded) return downloaded;
  // Transfers that end together send their events in any order, so one taken a moment before the
  // last completion may arrive after it; the page's last word is the finished phase.
  services.events.emit("download-progress", download_progress(phase));

  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - phase.start_time).count();
  const double speed = aggregate_speed(phase) / kMiB;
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

TransferJournal open_journal(Services& services, const std::string& install_dir,
                             const DownloadOptions& options) {
  if (options.retry.retries == 0) return {};
  auto data_dir = services.paths.app_data_dir();
  if (!data_dir || data_dir->is_relative()) {
    diag::err("Downloads cannot be continued by a later run: no app data folder");
    return {};
  }
  return TransferJournal::load(*data_dir, install_dir);
}

// Before the first byte is written, so that a cancelled or killed run is covered as well. The
// record only serves a later removal of the game files: without it the run goes on.
void record_installed(Services& services, const std::string& install_dir,
                      const Manifest& selected) {
  auto data_dir = services.paths.app_data_dir();
  Expected<void> recorded = !data_dir ? data_dir.failure()
                            : data_dir->is_relative()
                                ? fail("the app data folder is not an absolute path")
                                : record_installed_names(*data_dir, install_dir, selected);
  if (!recorded) {
    diag::err("Could not record the files installed in '" + install_dir + "': " + recorded.error());
  }
}

// What the last runs verified in the directory; nothing without a readable record (every file
// fetched then counts as an update).
VerifiedFiles verified_so_far(Services& services, const std::string& install_dir) {
  auto data_dir = app_data_folder(services.paths);
  if (!data_dir) return {};
  auto recorded = read_verified_files(*data_dir, install_dir);
  return recorded ? std::move(*recorded) : VerifiedFiles{};
}

// Every file of the run's manifest is on disk as listed: a later run tells repairs from updates by
// it, and the update check what a new manifest changes.
void record_verified(Services& services, const std::string& install_dir, const Manifest& manifest) {
  auto data_dir = app_data_folder(services.paths);
  if (!data_dir) return;
  if (auto recorded = record_verified_files(*data_dir, install_dir, manifest); !recorded) {
    diag::err("Could not record the digests of the files in '" + install_dir +
              "': " + recorded.error());
  }
}

Expected<void> run(const std::string& install_dir, const Manifest& manifest, Services& services,
                   const DownloadOptions& options, DownloadControl& control,
                   std::stop_token cancelled) {
  auto selected = check_all(install_dir, manifest, services);
  if (!selected) return selected.failure();
  if (cancelled.stop_requested()) return report(kDownloadCancelled);
  TransferJournal journal = open_journal(services, install_dir, options);

  const std::size_t count = selected->size();
  diag::out("");
  diag::out(fmt::format("Verification complete: {} valid, {} need download",
                        manifest.size() - count, count));
  if (count == 0) {
    diag::out("All files are already valid!");
    journal.set_completed();
    record_verified(services, install_dir, manifest);
    return {};
  }

  const std::uint64_t total_bytes = total_size(*selected);
  log_selection(*selected, total_bytes);
  if (auto fits = check_free_space(install_dir, *selected, options.disk_reserve); !fits) {
    return fits;
  }
  const VerifiedFiles verified = verified_so_far(services, install_dir);
  record_installed(services, install_dir, *selected);
  journal.set_unfinished(true);
  services.events.emit("download-started", Json(nullptr));

  auto downloaded = download_all(install_dir, manifest, *selected, total_bytes, services, options,
                                 control, cancelled, journal, verified);
  if (downloaded) {
    journal.set_completed();
    record_verified(services, install_dir, manifest);
  }
  return downloaded;
}

}  // namespace

Expected<void> download_files(const std::string& install_dir, const Manifest& manifest,
                              Services& services, const DownloadOptions& options) {
  diag::out("=== DOWNLOAD_FILES COMMAND STARTED ===");
  diag::out("Install directory: " + install_dir);
  diag::out(fmt::format("Total files in manifest: {}", manifest.size()));

  if (auto names = check_names(manifest); !names) return names;
  if (auto ready = prepare_directory(install_dir); !ready) return ready;
  auto claim = claim_directory(install_dir);
  if (!claim) return claim.failure();
  DownloadControl own_control;
  DownloadControl& control = options.control ? *options.control : own_control;
  auto active = control.begin_run();
  return run(install_dir, manifest, services, options, control, active->cancelled());
}

bool install_unfinished(Services& services, const std::string& install_dir) {
  auto data_dir = services.paths.app_data_dir();
  return data_dir && !data_dir->is_relative() && install_unfinished(*data_dir, install_dir);
}

}  // namespace drovanta
