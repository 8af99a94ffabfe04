#include "sync/transfer.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/diag.h"
#include "common/utf8_text.h"
#include "platform/file_io.h"
#include "sync/file_md5.h"
#include "sync/install_path.h"
#include "sync/mismatch.h"

namespace drovanta {
namespace {

// A parent that cannot be created shows up when the file itself is created; its own error is
// the real cause ("Read-only file system" rather than the file's "No such file or directory").
std::error_code create_parent(const std::filesystem::path& path) {
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  return error;
}

Json download_progress(const std::vector<std::string>& current_files, std::uint64_t downloaded,
                       const DownloadPhase& phase, std::uint64_t files_completed, double speed) {
  Json payload = Json::object();
  payload["current_files"] = current_files;
  payload["total_downloaded_bytes"] = downloaded;
  payload["total_bytes_to_download"] = phase.total_bytes_to_download;
  payload["files_completed"] = files_completed;
  payload["total_files"] = phase.total_files;
  payload["aggregate_speed"] = speed;
  return payload;
}

// Counts one received piece and tells the page. The shared values are taken one at a time.
void report_piece(std::size_t length, DownloadPhase& phase, EventSink& events) {
  const std::uint64_t downloaded =
      phase.total_downloaded_bytes.with([length](std::uint64_t& total) { return total += length; });
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - phase.start_time).count();
  const std::vector<std::string> current_files = phase.current_files.copy();
  const std::uint64_t files_completed = phase.files_completed.copy();
  const double speed = elapsed > 0 ? static_cast<double>(downloaded) / elapsed : 0.0;
  events.emit("download-progress",
              download_progress(current_files, downloaded, phase, files_completed, speed));
}

void complete(const FileManifest& entry, DownloadPhase& phase) {
  phase.current_files.with([&](std::vector<std::string>& names) { std::erase(names, entry.name); });
  phase.files_completed.with([&](std::uint64_t& completed) {
    ++completed;
    diag::out("Completed: " + entry.name + " (" + std::to_string(completed) + "/" +
              std::to_string(phase.total_files) + ")");
  });
}

Failure request_failure(const FileManifest& entry, const HttpFailure& failure) {
  switch (failure.kind) {
    case HttpFailureKind::Request:
      return fail("Failed to download " + entry.name + ": " + failure.message);
    case HttpFailureKind::Body:
      return fail("Error reading chunk: " + failure.message);
    case HttpFailureKind::Callback:
      return fail(failure.message);
    case HttpFailureKind::Cancelled:
      break;
  }
  return fail("Download of " + entry.name + " was cancelled");
}

// Steps from the request to the last body piece; the file stays open in `file` afterwards.
Expected<void> receive(const FileManifest& entry, const std::filesystem::path& path,
                       std::error_code parent_error, DownloadPhase& phase, EventSink& events,
                       RegularFile& file, std::stop_token stop) {
  auto on_head = [&](const HttpHead& head) -> HttpStep {
    if (head.status < 200 || head.status > 299) {
      const std::string status = status_text(head.status);
      diag::err("Server error for " + entry.name + ": " + status + " (URL: " + entry.url + ")");
      return fail("Server error downloading " + entry.name + ": " + status);
    }
    auto created = RegularFile::create_for_writing(path);
    if (!created) {
      const std::string cause = parent_error ? parent_error.message() : created.error();
      const std::string message = "Failed to create file " + entry.name + ": " + cause;
      diag::err(message);
      return fail(message);
    }
    file = std::move(*created);
    return {};
  };
  auto on_piece = [&](std::string_view piece) -> HttpStep {
    if (auto written = file.write_all(piece); !written) {
      return fail("Error writing: " + written.error());
    }
    report_piece(piece.size(), phase, events);
    return {};
  };
  if (auto failure = phase.client->get(entry.url, on_head, on_piece, stop)) {
    return request_failure(entry, *failure);
  }
  return {};
}

}  // namespace

Expected<void> transfer_file(const FileManifest& entry, const std::string& install_dir,
                             DownloadPhase& phase, EventSink& events, Dialogs& dialogs,
                             std::stop_token stop) {
  phase.current_files.with([&](std::vector<std::string>& names) { names.push_back(entry.name); });
  // The run has checked every name against the name rule before anything was touched.
  const std::filesystem::path path = install_path(install_dir, entry.name);
  const std::error_code parent_error = create_parent(path);
  diag::out("Downloading: " + entry.name);

  RegularFile file;
  if (auto received = receive(entry, path, parent_error, phase, events, file, stop); !received) {
    return received;
  }

  auto digest = file_md5(path);
  if (!digest) {
    const std::string message = "Failed to verify " + entry.name + ": " + digest.error();
    diag::err(message);
    return fail(message);
  }
  if (lower_case(*digest) != lower_case(entry.md5)) {
    if (auto kept = resolve_mismatch(entry.name, entry.md5, *digest, path, dialogs); !kept) {
      return kept;
    }
  }
  complete(entry, phase);
  return {};
}

}  // namespace drovanta
