/*
 * Keeps the progress figures of a download run and turns them into the event payload. FileProgress
 * feeds two separate counts: reached raises the total of bytes on disk, while received feeds the
 * SpeedMeter with network bytes. Transfers share the phase, so its changing values are touched
 * only through their locks.
 */
#include "sync/download_phase.h"

#include <utility>

#include "common/ascii_text.h"

namespace drovanta {

void SpeedMeter::add(std::uint64_t bytes, Clock::time_point now) {
  // An empty read must not reset the idle time.
  if (bytes == 0) return;
  received_ += bytes;
  last_byte_ = now;
  recent_.emplace_back(now, bytes);
}

double SpeedMeter::current_speed(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front().first > kWindow) recent_.pop_front();
  std::uint64_t bytes = 0;
  for (const auto& [when, count] : recent_) bytes += count;
  // Early on the divisor is the run's age: 2 MB after one second is 2 MB/s. Later it is the full
  // window, so 6 MB within the last 3 seconds is also 2 MB/s.
  const double span =
      std::chrono::duration<double>(std::min<Clock::duration>(now - start_, kWindow)).count();
  return span > 0 ? static_cast<double>(bytes) / span : 0.0;
}

double SpeedMeter::idle_seconds(Clock::time_point now) const {
  return std::chrono::duration<double>(now - last_byte_).count();
}

double aggregate_speed(DownloadPhase& phase) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - phase.start_time).count();
  const auto received = phase.meter.with([](SpeedMeter& meter) { return meter.received(); });
  return elapsed > 0 ? static_cast<double>(received) / elapsed : 0.0;
}

void FileProgress::reached(std::uint64_t file_bytes) {
  // Reports are running totals, not increments: after 100, a report of 150 adds 50 and one of 40
  // adds nothing.
  if (file_bytes <= credited_) return;
  const std::uint64_t added = file_bytes - credited_;
  credited_ = file_bytes;
  phase_.total_downloaded_bytes.with([added](std::uint64_t& total) { total += added; });
}

void FileProgress::received(std::uint64_t bytes) {
  const auto now = std::chrono::steady_clock::now();
  phase_.meter.with([&](SpeedMeter& meter) { meter.add(bytes, now); });
}

void FileProgress::emit() {
  events_.emit("download-progress", download_progress(phase_));
}

void FileProgress::withdraw() {
  // Takes back exactly what this file had added, and leaves zero so that a second call subtracts
  // nothing.
  const std::uint64_t credited = std::exchange(credited_, 0);
  phase_.total_downloaded_bytes.with([credited](std::uint64_t& total) { total -= credited; });
  emit();
}

// For example, "Data\A.PAK" becomes "data/a.pak".
std::string name_key(std::string_view name) {
  std::string key;
  for (char c : name) {
    key += c == '\\' ? '/' : ascii_lower(c);
  }
  return key;
}

Json download_progress(DownloadPhase& phase) {
  // The shared values are read one at a time, each under its own lock.
  const std::uint64_t downloaded = phase.total_downloaded_bytes.copy();
  const std::vector<std::string> current_files = phase.current_files.copy();
  const std::uint64_t files_completed = phase.files_completed.copy();
  const auto now = std::chrono::steady_clock::now();
  const auto [current_speed, idle] = phase.meter.with([now](SpeedMeter& meter) {
    return std::pair{meter.current_speed(now), meter.idle_seconds(now)};
  });
  const bool paused = phase.control->paused();
  const std::vector<std::string> scanning_files = phase.scanning_files.copy();

  Json payload = Json::object();
  payload["current_files"] = current_files;
  payload["total_downloaded_bytes"] = downloaded;
  payload["total_bytes_to_download"] = phase.total_bytes_to_download;
  payload["files_completed"] = files_completed;
  payload["total_files"] = phase.total_files;
  payload["aggregate_speed"] = aggregate_speed(phase);
  // The window still holds bytes from just before a pause, so the speed is forced to zero.
  payload["current_speed"] = paused ? 0.0 : current_speed;
  payload["idle_seconds"] = idle;
  payload["paused"] = paused;
  payload["scanning_files"] = scanning_files;
  payload["repaired_files"] = phase.repaired_files;
  return payload;
}

}  // namespace drovanta
