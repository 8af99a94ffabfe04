#include "sync/transfer.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

#include "common/utf8_text.h"
#include "digest/file_md5.h"
#include "net/attempts.h"
#include "net/retry_policy.h"
#include "net/server_wait.h"
#include "platform/diag.h"
#include "platform/file_io.h"
#include "published/install_path.h"
#include "sync/blocks/block_reuse.h"
#include "sync/mismatch.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often the bytes on disk are flushed and written to the journal while a body arrives.
constexpr std::uint64_t kCheckpointBytes = 8 * 1024 * 1024;
constexpr auto kCheckpointInterval = std::chrono::seconds(2);

// A body may be longer than its entry's size, which only feeds the totals, but not without
// bound: past twice the size, or the size and this much more, whichever is larger, it is a
// server that does not stop.
constexpr std::uint64_t kBodySlackBytes = 64 * 1024 * 1024;
// Answers to a resume that continue nothing; after this many the server is asked for whole
// files only.
constexpr int kUnusableRangeAnswers = 2;
constexpr double kMiB = 1024.0 * 1024.0;

std::uint64_t body_bound(std::uint64_t size) {
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t twice = size > kLargest / 2 ? kLargest : size * 2;
  const std::uint64_t plus = size > kLargest - kBodySlackBytes ? kLargest : size + kBodySlackBytes;
  return std::max(twice, plus);
}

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

// How one request for the body ended.
struct RequestEnd {
  std::optional<Failure> failure;  // none: the body arrived whole
  bool transient = false;
  HttpFailureKind kind = HttpFailureKind::Request;
  long status = 0;  // the answer's status, once it came
  std::optional<std::chrono::seconds> retry_after;
  // The answer to a Range request continues nothing (416, another range or another length):
  // why, for the log; the file starts over with a plain request.
  std::optional<std::string> unusable_range;
};

class FileTransfer {
 public:
  // The bytes go to `path`; `install_dir` is only for messages.
  FileTransfer(const FileManifest& entry, fs::path path, std::string install_dir,
               std::error_code parent_error, DownloadPhase& phase, EventSink& events,
               std::stop_token stop)
      : entry_(entry),
        path_(std::move(path)),
        install_dir_(std::move(install_dir)),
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
    owns_file_ = true;
    high_mark_ = offset_;
    diag::out(fmt::format("Continuing {} from byte {}", entry_.name, offset_));
  }

  // Attempts until the body is whole, the failure is final, or the transfer is stopped; the
  // streak may come from a rebuild of the same file, so that both spend one patience.
  // Only bytes past the most the file has held count as progress: an attempt that breaks where
  // the last one did, after starting over, is a failure like one that never connected.
  Expected<void> receive(RetryStreak& streak) {
    const RetryWatch watch{&events_, phase_.control, stop_};
    const AttemptTarget target{entry_.name, "Attempt failed for " + entry_.name};
    const auto result = run_attempts(streak, watch, target, [&](const AttemptScope& scope) {
      const std::uint64_t had = high_mark_;
      AttemptOutcome outcome = attempt(scope);
      high_mark_ = std::max(high_mark_, offset_);
      outcome.gained = high_mark_ > had;
      return outcome;
    });
    if (result.end == AttemptsEnd::Cancelled) checkpoint();
    return result.expected();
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
  // One attempt; an answer that cannot continue the file starts it over at once, with a plain
  // request, and is no failure.
  AttemptOutcome attempt(const AttemptScope& scope) {
    for (;;) {
      RequestEnd end = request(scope);
      if (!end.unusable_range) return outcome_of(end);
      ++unusable_ranges_;
      diag::err(fmt::format("Cannot continue {} from byte {}: {}; downloading it from the start",
                            entry_.name, offset_, *end.unusable_range));
      if (unusable_ranges_ >= kUnusableRangeAnswers) {
        diag::out("Asking for the whole of " + entry_.name + " from now on");
      }
      offset_ = 0;
      validator_.clear();
      forget_kept_bytes();
    }
  }

  static AttemptOutcome outcome_of(const RequestEnd& end) {
    if (!end.failure) return {};
    AttemptOutcome outcome;
    outcome.kind = end.kind == HttpFailureKind::Cancelled ? AttemptKind::Interrupted
                   : end.transient                        ? AttemptKind::Passing
                                                          : AttemptKind::Final;
    outcome.message = end.failure->message;
    outcome.retry_after = end.retry_after;
    outcome.fault =
        server_fault_text(end.kind, end.kind == HttpFailureKind::Callback ? end.status : 0);
    return outcome;
  }

  RequestEnd request(const AttemptScope& scope) {
    RequestEnd end;
    std::vector<std::string> headers;
    const bool asks_range =
        offset_ > 0 && !validator_.empty() && unusable_ranges_ < kUnusableRangeAnswers;
    if (asks_range) {
      headers.push_back(fmt::format("Range: bytes={}-", offset_));
      headers.push_back("If-Range: " + validator_);
    } else {
      offset_ = 0;
    }

    auto on_head = [&](const HttpHead& head) -> HttpStep {
      end.retry_after = head.retry_after;
      end.status = head.status;
      if (asks_range && head.status == 416) {
        end.unusable_range = "the server answered " + status_text(head.status);
        return fail(*end.unusable_range);
      }
      if (head.status < 200 || head.status > 299) {
        const std::string status = status_text(head.status);
        diag::err("Server error for " + entry_.name + ": " + status + " (URL: " + entry_.url + ")");
        end.transient = is_passing_status(head.status);
        return fail("Server error downloading " + entry_.name + ": " + status);
      }
      if (asks_range && head.status == 206) {
        if (auto why = unusable_range(head)) {
          end.unusable_range = std::move(*why);
          return fail(*end.unusable_range);
        }
      }
      const bool appends = asks_range && head.status == 206;
      if (!appends) offset_ = 0;
      if (head.content_length && *head.content_length > bound_ - offset_) {
        return too_long(offset_ + *head.content_length, true);
      }
      return appends ? open_to_append(head) : open_from_start(head);
    };
    auto on_piece = [&](std::string_view piece) -> HttpStep {
      if (piece.size() > bound_ - std::min(offset_, bound_)) {
        return too_long(offset_ + piece.size(), false);
      }
      if (auto room = keep_reserve(piece.size()); !room) return room;
      if (auto written = file_.write_all(piece); !written) {
        return fail(fmt::format("Error writing {} in '{}': {}", entry_.name, install_dir_,
                                written.error()));
      }
      count(piece.size());
      offset_ += piece.size();
      if (offset_ - journaled_ >= kCheckpointBytes ||
          Clock::now() - checkpointed_at_ >= checkpoint_interval_) {
        checkpoint();
      }
      scope.take_allowance(piece.size());
      return {};
    };

    auto failure = phase_.client->get(entry_.url, on_head, on_piece, scope.stop(), headers);
    if (!failure) return end;
    if (end.unusable_range && failure->kind == HttpFailureKind::Callback) return end;
    end.unusable_range.reset();
    end.kind = failure->kind;
    // A cut by the pause or the stop (HttpFailureKind::Cancelled) keeps what arrived, too.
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

  // Why a 206 answer to our Range request continues nothing, or none when it continues the file.
  std::optional<std::string> unusable_range(const HttpHead& head) const {
    if (!head.content_range) return "the server's partial answer names no valid Content-Range";
    const ContentRange& range = *head.content_range;
    if (range.first != offset_) {
      return fmt::format("the server sent bytes {}-{} for a request from byte {}", range.first,
                         range.last, offset_);
    }
    if (range.complete && length_ && *range.complete != *length_) {
      return fmt::format("the server named a file of {} bytes, not of {}", *range.complete,
                         *length_);
    }
    return std::nullopt;
  }

  // A server that sends far more than the entry's size is stopped, and what it sent removed.
  Failure too_long(std::uint64_t bytes, bool announced) {
    std::string message = fmt::format(
        "The server {} {} bytes for {}, whose manifest size is {} bytes (at most {} are accepted)",
        announced ? "announced" : "sent at least", bytes, entry_.name, entry_.size, bound_);
    if (owns_file_) {
      file_ = RegularFile();
      forget_kept_bytes();
      std::error_code error;
      fs::remove(path_, error);
      owns_file_ = false;
      message += "; the partial file was removed";
    }
    diag::err(message);
    return fail(message);
  }

  // Stops before the volume falls under the run's reserve; a volume whose free space cannot be
  // read does not hold the transfer up.
  HttpStep keep_reserve(std::uint64_t more) {
    if (phase_.disk_reserve == 0) return {};
    std::error_code error;
    const auto space = fs::space(path_.parent_path(), error);
    if (error || space.available == static_cast<std::uintmax_t>(-1)) return {};
    if (space.available >= phase_.disk_reserve && space.available - phase_.disk_reserve >= more) {
      return {};
    }
    return fail(fmt::format(
        "Stopped writing {}: the disk of '{}' has {:.1f} MB free, and the launcher leaves {:.0f} "
        "MB free; free some space and download again",
        entry_.name, install_dir_, static_cast<double>(space.available) / kMiB,
        static_cast<double>(phase_.disk_reserve) / kMiB));
  }

  HttpStep open_to_append(const HttpHead& head) {
    if (!length_ && head.content_range) length_ = head.content_range->complete;
    auto opened = RegularFile::open_for_appending(path_, offset_);
    if (!opened) {
      const std::string message = "Failed to create file " + entry_.name + ": " + opened.error();
      diag::err(message);
      return fail(message);
    }
    file_ = std::move(*opened);
    owns_file_ = true;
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
    length_ = head.status == 206 && head.content_range ? head.content_range->complete
                                                       : head.content_length;
    file_ = RegularFile();
    auto created = RegularFile::create_for_writing(path_);
    if (!created) {
      const std::string cause = parent_error_ ? parent_error_.message() : created.error();
      const std::string message = "Failed to create file " + entry_.name + ": " + cause;
      diag::err(message);
      return fail(message);
    }
    file_ = std::move(*created);
    owns_file_ = true;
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
  std::string install_dir_;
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
  std::optional<std::uint64_t> length_;  // the content's length, once an answer named it
  std::uint64_t bound_ = body_bound(entry_.size);
  int unusable_ranges_ = 0;
  bool owns_file_ = false;  // the file at path_ holds this transfer's bytes, not an old copy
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
  // A record of every byte (or more) continues nothing: the file is whole and wrong, or another.
  auto partial = phase.journal->partial(entry);
  if (partial && partial->bytes >= entry.size) {
    diag::out(fmt::format("The record of {} claims all its {} bytes; not continuing it", entry.name,
                          partial->bytes));
    phase.journal->forget(entry.name);
    partial.reset();
  }
  // An old copy stays in place until its replacement is whole and right (or kept by the player).
  std::optional<fs::path> beside = download_beside(entry, path, phase);
  // The rebuild and the whole download that may follow it spend one patience on the server.
  RetryStreak streak(phase.retry);
  if (!partial) {
    auto rebuilt = rebuild_from_blocks(entry, path, phase, events, streak, stop);
    if (!rebuilt) return rebuilt.failure();
    if (*rebuilt) {
      complete(entry, phase, events);
      return {};
    }
  } else if (beside && !fs::exists(*beside)) {
    beside.reset();  // the record is of a download into the file's own place
  }
  const fs::path written = beside.value_or(path);
  FileTransfer transfer(entry, written, install_dir, parent_error, phase, events, stop);
  transfer.adopt_journal();
  if (auto received = transfer.receive(streak); !received) return received;
  auto digest = digest_of(entry, written);
  if (!digest) return digest.failure();

  // Bytes kept from an earlier attempt may belong to another content than the rest: the whole
  // file is fetched once more before the player is asked.
  if (*digest != lower_case(entry.md5) && transfer.continued()) {
    diag::err("MD5 mismatch for the continued " + entry.name + "; downloading it from the start");
    transfer.close();
    transfer.start_over();
    RetryStreak fresh(phase.retry);
    if (auto received = transfer.receive(fresh); !received) return received;
    digest = digest_of(entry, written);
    if (!digest) return digest.failure();
  }
  transfer.close();
  if (*digest != lower_case(entry.md5)) {
    phase.journal->forget(entry.name);
    if (auto kept = resolve_mismatch(entry.name, entry.md5, *digest, written, dialogs); !kept) {
      return kept;
    }
  }
  if (beside) {
    std::error_code error;
    fs::rename(written, path, error);
    if (error) {
      const std::string message = fmt::format("Failed to replace {} in '{}' with its new copy: {}",
                                              entry.name, install_dir, error.message());
      diag::err(message);
      return fail(message);
    }
  }
  complete(entry, phase, events);
  return {};
}

}  // namespace drovanta
