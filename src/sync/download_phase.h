#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "net/download_control.h"
#include "net/http_client.h"
#include "net/retry_policy.h"
#include "platform/services.h"
#include "sync/locked.h"
#include "sync/records/transfer_journal.h"

namespace drovanta {

// The bytes that reached the run over the network, as the speeds shown need them.
class SpeedMeter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWindow = std::chrono::seconds(3);

  explicit SpeedMeter(Clock::time_point start = Clock::now()) : start_(start), last_byte_(start) {}
  void add(std::uint64_t bytes, Clock::time_point now);
  // Bytes per second over the last few seconds (since the start, while the run is younger).
  double current_speed(Clock::time_point now);
  // Seconds since the last byte arrived (since the start when none has).
  double idle_seconds(Clock::time_point now) const;
  std::uint64_t received() const { return received_; }

 private:
  Clock::time_point start_;
  Clock::time_point last_byte_;
  std::uint64_t received_ = 0;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> recent_;
};

// What the transfers of one download run share. Each Locked value has a lock of its own.
struct DownloadPhase {
  std::shared_ptr<HttpClient> client;
  std::chrono::steady_clock::time_point start_time;
  Locked<std::vector<std::string>> current_files;
  // The bytes of the files being downloaded that are on disk: what a resumed transfer keeps
  // counts once, and a file started over counts nothing again until it passes its old length.
  Locked<std::uint64_t> total_downloaded_bytes;
  Locked<std::uint64_t> files_completed;
  Locked<SpeedMeter> meter;
  // Files whose old copy is being searched for blocks of the new one: no bytes flow meanwhile.
  Locked<std::vector<std::string>> scanning_files;
  std::uint64_t total_bytes_to_download = 0;
  std::uint64_t total_files = 0;
  // Of the files to download, those the launcher had already brought in this version (repairs,
  // as against updates).
  std::uint64_t repaired_files = 0;
  // Every name of the manifest in the form of name_key, so that a file the launcher writes for
  // itself beside a game file never takes the place of another game file.
  std::set<std::string> manifest_names;
  DownloadControl* control = nullptr;  // never null during a run
  TransferJournal* journal = nullptr;  // never null during a run
  RetryPolicy retry;
  // What a transfer leaves free on the volume it writes to; it stops before going below.
  std::uint64_t disk_reserve = 0;
};

// What one file adds to the run's progress: the bytes of it on disk reach the bars, counted once
// however often they are reported; only bytes that came over the network reach the speed.
class FileProgress {
 public:
  FileProgress(DownloadPhase& phase, EventSink& events) : phase_(phase), events_(events) {}

  // The file now holds this many bytes from its start.
  void reached(std::uint64_t file_bytes);
  void received(std::uint64_t bytes);
  void emit();
  // The file's bytes are no longer on disk: what follows counts them again.
  void withdraw();
  // Where the file's events go.
  EventSink& events() const { return events_; }

 private:
  DownloadPhase& phase_;
  EventSink& events_;
  std::uint64_t credited_ = 0;  // bytes of this file counted in the run's total
};

// A manifest name as the file systems of both systems compare it: one kind of separator, one
// case (for ASCII letters).
std::string name_key(std::string_view name);

// The `download-progress` payload as it stands now.
Json download_progress(DownloadPhase& phase);

// The run's average speed since its download phase began, in bytes per second.
double aggregate_speed(DownloadPhase& phase);

}  // namespace drovanta
