#include "sync/transfer.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

#include "common/utf8_text.h"
#include "platform/diag.h"
#include "platform/file_io.h"
#include "sync/block_reuse.h"
#include "sync/file_md5.h"
#include "sync/install_path.h"
#include "sync/mismatch.h"
#include "sync/retry_policy.h"
#include "sync/server_wait.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often the bytes on disk are flushed and written to the journal while a body arrives.
constexpr std::uint64_t kCheckpointBytes = 8 * 1024 * 1024;
constexpr auto kCheckpointInterval = std::chrono::seconds(2);

// Transfers that start together would otherwise flush to disk at the same instants, and the
// whole run would stall together each time.
std::chrono::milliseconds checkpoint_interval() {
  static thread_local std::minstd_rand spread{std::random_device{}()};
  return kCheckpointInterval + std::chrono::milliseconds(spread() % 1000);
}

// A parent that cannot be created shows up when the file itself is created; its own error is
// the real cause ("Read-only file system" rather than the file's "No such file or directory").
std::error_code create_parent(const fs::path& path) {
  std::error_code error;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
  return error;
}

// A validator that names one exact content: a strong ETag, else a Last-Modified date.
std::string content_validator(const HttpHead& head) {
  if (!head.etag.empty() && !head.etag.starts_with("W/")) return head.etag;
  return head.last_modified;
}

// How one attempt at the body ended.
struct AttemptEnd {
  std::optional<Failure> failure;  // none: the body arrived whole
  bool transient = false;
  bool paused = false;
  HttpFailureKind kind = HttpFailureKind::Request;
  long status = 0;  // the answer's status, once it came
  std::optional<std::chrono::seconds> retry_after;
};

class Transfer {
 public:
  Transfer(const FileManifest& entry, fs::path path, std::error_code parent_error,
           DownloadPhase& phase, EventSink& events, std::stop_token stop)
      : entry_(entry),
        path_(std::move(path)),
        parent_error_(parent_error),
        phase_(phase),
        events_(events),
        progress_(phase, events),
        stop_(std::move(stop)) {}

  // Takes up what an earlier run left, when the journal and the file on disk agree.
  void adopt_journal() {
    if (phase_.retry.retries == 0) return;
    auto partial = phase_.journal->partial(entry_);
    if (!partial) return;
    std::error_code error;
    const auto on_disk = fs::file_size(path_, error);
    if (error || on_disk < partial->bytes) return;
    offset_ = partial->bytes;
    validator_ = partial->validator;
    journaled_ = offset_;
    high_mark_ = offset_;
    diag::out(fmt::format("Continuing {} from byte {}", entry_.name, offset_));
  }

  // Attempts until the body is whole, the failure is final, or the transfer is stopped.
  // Only bytes past the most the file has held count as progress: an attempt that breaks where
  // the last one did, after starting over, is a failure like one that never connected.
  Expected<void> receive() {
    RetryStreak streak(phase_.retry);
    for (;;) {
      if (!phase_.control->wait_while_paused(stop_)) return stopped();
      const std::uint64_t had = high_mark_;
      AttemptEnd end = attempt();
      high_mark_ = std::max(high_mark_, offset_);
      if (!end.failure) return {};
      if (stop_.stop_requested()) return stopped();
      if (end.paused) continue;
      const auto delay =
          end.transient ? streak.next_wait(high_mark_ > had, end.retry_after) : std::nullopt;
      if (!delay) return *end.failure;
      diag::err(fmt::format("Attempt failed for {}: {}; trying again in {:.1f}s ({} of {})",
                            entry_.name, end.failure->message,
                            std::chrono::duration<double>(*delay).count(), streak.failures(),
                            phase_.retry.retries));
      const auto fault =
          server_fault_text(end.kind, end.kind == HttpFailureKind::Callback ? end.status : 0);
      const RetryWatch watch{&events_, phase_.control, stop_};
      if (!wait_for_server(phase_.retry, watch, entry_.name, fault, *delay)) return stopped();
    }
  }

  // Forgets what was kept, so that the next attempt fetches the whole file.
  void start_over() {
    offset_ = 0;
    high_mark_ = 0;
    validator_.clear();
    forget_kept_bytes();
  }

  // True when some of the file's bytes came from before the last attempt that began at zero.
  bool continued() const { return continued_; }

  // Flushes and records what is on disk, so a later attempt or run can continue it.
  void checkpoint() {
    if (phase_.retry.retries == 0 || !file_.is_open() || validator_.empty() ||
        offset_ == journaled_) {
      return;
    }
    if (!file_.sync_to_disk()) return;
    phase_.journal->record(entry_.name, {entry_.url, entry_.size, validator_, offset_});
    journaled_ = offset_;
    checkpointed_at_ = Clock::now();
  }

  void close() { file_ = RegularFile(); }

 private:
  Failure stopped() {
    checkpoint();
    return fail(kDownloadCancelled);
  }

  AttemptEnd attempt() {
    AttemptEnd end;
    std::stop_source attempt_stop;
    std::stop_callback on_stop(stop_, [&] { attempt_stop.request_stop(); });
    std::stop_callback on_pause(phase_.control->pause_token(),
                                [&] { attempt_stop.request_stop(); });
    std::vector<std::string> headers;
    const bool asks_range = offset_ > 0 && !validator_.empty();
    if (asks_range) {
      headers.push_back(fmt::format("Range: bytes={}-", offset_));
      headers.push_back("If-Range: " + validator_);
    } else {
      offset_ = 0;
    }

    auto on_head = [&](const HttpHead& head) -> HttpStep {
      end.retry_after = head.retry_after;
      end.status = head.status;
      if (head.status < 200 || head.status > 299) {
        const std::string status = status_text(head.status);
        diag::err("Server error for " + entry_.name + ": " + status + " (URL: " + entry_.url + ")");
        end.transient = is_passing_status(head.status);
        return fail("Server error downloading " + entry_.name + ": " + status);
      }
      const bool appends =
          asks_range && head.status == 206 && head.content_range &&
          head.content_range->first == offset_ &&
          (!head.content_range->complete || *head.content_range->complete == entry_.size);
      if (!appends) offset_ = 0;
      const std::uint64_t announced = offset_ + head.content_length.value_or(0);
      if (head.content_length && announced > entry_.size) return too_long(announced);
      return appends ? open_to_append() : open_from_start(head);
    };
    auto on_piece = [&](std::string_view piece) -> HttpStep {
      const std::uint64_t room = entry_.size - std::min(offset_, entry_.size);
      const bool over = piece.size() > room;
      if (auto written = file_.write_all(piece.substr(0, over ? room : piece.size())); !written) {
        return fail("Error writing: " + written.error());
      }
      if (over) return too_long(offset_ + piece.size());
      count(piece.size());
      offset_ += piece.size();
      if (offset_ - journaled_ >= kCheckpointBytes ||
          Clock::now() - checkpointed_at_ >= checkpoint_interval_) {
        checkpoint();
      }
      phase_.control->take_allowance(piece.size(), attempt_stop.get_token());
      return {};
    };

    auto failure =
        phase_.client->get(entry_.url, on_head, on_piece, attempt_stop.get_token(), headers);
    if (!failure) return end;
    end.kind = failure->kind;
    if (failure->kind == HttpFailureKind::Cancelled) {
      checkpoint();
      end.paused = !stop_.stop_requested();
      end.failure = fail(kDownloadCancelled);
      return end;
    }
    if (failure->kind != HttpFailureKind::Callback) {
      end.transient = failure->transient;
      checkpoint();
    }
    end.failure = request_failure(*failure);
    return end;
  }

  Failure request_failure(const HttpFailure& failure) const {
    switch (failure.kind) {
      case HttpFailureKind::Request:
        return fail("Failed to download " + entry_.name + ": " + failure.message);
      case HttpFailureKind::Body:
        return fail("Error reading chunk: " + failure.message);
      case HttpFailureKind::Callback:
      case HttpFailureKind::Cancelled:
        break;
    }
    return fail(failure.message);
  }

  Failure too_long(std::uint64_t bytes) const {
    const std::string message =
        fmt::format("The server sent more than the {} bytes of {} (at least {} bytes)", entry_.size,
                    entry_.name, bytes);
    diag::err(message);
    return fail(message);
  }

  HttpStep open_to_append() {
    auto opened = RegularFile::open_for_appending(path_, offset_);
    if (!opened) {
      const std::string message = "Failed to create file " + entry_.name + ": " + opened.error();
      diag::err(message);
      return fail(message);
    }
    file_ = std::move(*opened);
    continued_ = true;
    progress_.reached(offset_);
    diag::out(fmt::format("Resuming {} at byte {}", entry_.name, offset_));
    return {};
  }

  // Drops the journal's record of the file's bytes and the note that some were continued.
  void forget_kept_bytes() {
    phase_.journal->forget(entry_.name);
    journaled_ = 0;
    continued_ = false;
  }

  HttpStep open_from_start(const HttpHead& head) {
    // The record goes before the bytes it describes are emptied.
    forget_kept_bytes();
    validator_ = content_validator(head);
    file_ = RegularFile();
    auto created = RegularFile::create_for_writing(path_);
    if (!created) {
      const std::string cause = parent_error_ ? parent_error_.message() : created.error();
      const std::string message = "Failed to create file " + entry_.name + ": " + cause;
      diag::err(message);
      return fail(message);
    }
    file_ = std::move(*created);
    checkpointed_at_ = Clock::now();
    return {};
  }

  void count(std::size_t length) {
    progress_.received(length);
    progress_.reached(offset_ + length);
    progress_.emit();
  }

  const FileManifest& entry_;
  fs::path path_;
  std::error_code parent_error_;
  DownloadPhase& phase_;
  EventSink& events_;
  FileProgress progress_;
  std::stop_token stop_;
  RegularFile file_;
  std::uint64_t offset_ = 0;     // bytes of the file written so far, from its start
  std::uint64_t journaled_ = 0;  // bytes the journal holds for this file
  std::uint64_t high_mark_ = 0;  // the most bytes the file has held in this transfer
  std::string validator_;
  bool continued_ = false;
  Clock::time_point checkpointed_at_ = Clock::now();
  std::chrono::milliseconds checkpoint_interval_ = checkpoint_interval();
};

void complete(const FileManifest& entry, DownloadPhase& phase, EventSink& events) {
  phase.journal->forget(entry.name);
  phase.current_files.with([&](std::vector<std::string>& names) { std::erase(names, entry.name); });
  phase.files_completed.with([&](std::uint64_t& completed) {
    ++completed;
    diag::out("Completed: " + entry.name + " (" + std::to_string(completed) + "/" +
              std::to_string(phase.total_files) + ")");
  });
  // The count and the list of files in transfer are right at once, not at the next piece.
  events.emit("download-progress", download_progress(phase));
}

Expected<std::string> digest_of(const FileManifest& entry, const fs::path& path) {
  auto digest = file_md5(path);
  if (!digest) {
    const std::string message = "Failed to verify " + entry.name + ": " + digest.error();
    diag::err(message);
    return fail(message);
  }
  return lower_case(*digest);
}

}  // namespace

Expected<void> transfer_file(const FileManifest& entry, const std::string& install_dir,
                             DownloadPhase& phase, EventSink& events, Dialogs& dialogs,
                             std::stop_token stop) {
  phase.current_files.with([&](std::vector<std::string>& names) { names.push_back(entry.name); });
  // The run has checked every name against the name rule before anything was touched.
  const fs::path path = install_path(install_dir, entry.name);
  const std::error_code parent_error = create_parent(path);
  diag::out("Downloading: " + entry.name);

  // A file left half written by an earlier run is continued; an old whole one may lend blocks.
  if (!phase.journal->partial(entry)) {
    auto rebuilt = rebuild_from_blocks(entry, path, phase, events, stop);
    if (!rebuilt) return rebuilt.failure();
    if (*rebuilt) {
      complete(entry, phase, events);
      return {};
    }
  }
  Transfer transfer(entry, path, parent_error, phase, events, stop);
  transfer.adopt_journal();
  if (auto received = transfer.receive(); !received) return received;
  auto digest = digest_of(entry, path);
  if (!digest) return digest.failure();

  // Bytes kept from an earlier attempt may belong to another content than the rest: the whole
  // file is fetched once more before the player is asked.
  if (*digest != lower_case(entry.md5) && transfer.continued()) {
    diag::err("MD5 mismatch for the continued " + entry.name + "; downloading it from the start");
    transfer.close();
    transfer.start_over();
    if (auto received = transfer.receive(); !received) return received;
    digest = digest_of(entry, path);
    if (!digest) return digest.failure();
  }
  transfer.close();
  if (*digest != lower_case(entry.md5)) {
    phase.journal->forget(entry.name);
    if (auto kept = resolve_mismatch(entry.name, entry.md5, *digest, path, dialogs); !kept) {
      return kept;
    }
  }
  complete(entry, phase, events);
  return {};
}

}  // namespace drovanta
