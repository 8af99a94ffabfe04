/*
 * Judges one manifest entry against the file on disk and queues it for download when the verdict
 * calls for that. check_file announces the check, has reach_verdict turn the digest comparison
 * into a page status and log lines, then announces the outcome. Checks may run at the same time,
 * so the counter and the download list they share in the CheckPhase are reached through its Locked
 * wrappers.
 */
#include "sync/file_check.h"

#include <filesystem>
#include <system_error>

#include "digest/file_verdict.h"
#include "platform/diag.h"
#include "published/install_path.h"

namespace drovanta {
namespace {

struct Verdict {
  std::string status;
  bool marked_for_download = false;
};

// Any error reading the metadata counts as "nothing there", as the page sees it.
bool object_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

Verdict reach_verdict(const FileManifest& entry, const std::filesystem::path& path,
                      const std::function<Expected<std::string>()>& digest_of_file) {
  const FileVerdict verdict = digest_of_file ? judge_file_digest(entry.md5, path, digest_of_file)
                                             : judge_file(entry.md5, path);
  switch (verdict.kind) {
    case FileVerdict::Kind::Missing:
      diag::out("✗ Missing: " + entry.name);
      return {"missing", true};
    case FileVerdict::Kind::Unreadable:
      diag::out("✗ Cannot verify: " + entry.name);
      // An unreadable file shows as invalid yet carries the mark, so it is queued even when
      // object_exists cannot see it.
      return {"invalid", true};
    case FileVerdict::Kind::Valid:
      diag::out("✓ Valid: " + entry.name);
      return {"valid", false};
    case FileVerdict::Kind::Mismatch:
      break;
  }
  diag::out("✗ Invalid MD5: " + entry.name);
  diag::out("  Expected: " + verdict.expected);
  diag::out("  Got:      " + verdict.actual);
  return {"invalid", false};
}

void queue(CheckPhase& phase, const FileManifest& entry) {
  phase.files_to_download.with([&](Manifest& files) { files.push_back(entry); });
}

}  // namespace

Json verification_progress(const std::string& file_name, std::uint64_t files_checked,
                           std::uint64_t total_files, const std::string& status) {
  Json payload = Json::object();
  payload["file_name"] = file_name;
  payload["files_checked"] = files_checked;
  payload["total_files"] = total_files;
  payload["status"] = status;
  return payload;
}

void check_file(const FileManifest& entry, const std::string& install_dir, CheckPhase& phase,
                EventSink& events, const std::function<Expected<std::string>()>& digest_of_file) {
  const std::filesystem::path path = install_path(install_dir, entry.name);

  const std::uint64_t checked_before = phase.files_checked.copy();
  events.emit("verification-progress",
              verification_progress(entry.name, checked_before, phase.manifest_count, "checking"));

  const Verdict verdict = reach_verdict(entry, path, digest_of_file);

  // Incrementing and reading in one step gives each finished check its own number: three that
  // start together may all announce 0, but finish as 1, 2 and 3.
  const std::uint64_t checked_after =
      phase.files_checked.with([](std::uint64_t& count) { return ++count; });
  events.emit("verification-progress", verification_progress(entry.name, checked_after,
                                                             phase.manifest_count, verdict.status));

  // An unreadable file that exists meets both conditions; the else keeps it from being queued
  // twice. A missing file is queued through its mark alone.
  if (verdict.status == "invalid" && object_exists(path)) {
    diag::out("  → Will re-download file with invalid MD5: " + entry.name);
    queue(phase, entry);
  } else if (verdict.marked_for_download) {
    queue(phase, entry);
  }
}

}  // namespace drovanta
