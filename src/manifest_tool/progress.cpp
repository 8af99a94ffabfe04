/*
 * Keeps the counts of a long task and turns them into text for people. Workers add to a Progress
 * under its mutex, while ProgressDisplay::tick() takes a snapshot and formats it after the lock is
 * released, as a bar or as a plain line. The fields of ProgressDisplay itself have no lock, so its
 * calls must not overlap.
 */
#include "manifest_tool/progress.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace drovanta {
namespace {

constexpr std::size_t kBarWidth = 20;
constexpr std::array<const char*, 5> kUnits = {"KiB", "MiB", "GiB", "TiB", "PiB"};

// The unit that suits `bytes`: 0 for bytes, 1 for KiB...
std::size_t unit_of(std::uint64_t bytes) {
  // 1536 bytes reach 1024 but not 1048576, which gives 1. The bound on the unit keeps the largest
  // shift at 50, and larger amounts stay in PiB.
  std::size_t unit = 0;
  while (unit < kUnits.size() && bytes >= (std::uint64_t(1) << (10 * (unit + 1)))) ++unit;
  return unit;
}

std::string in_unit(std::uint64_t bytes, std::size_t unit) {
  if (unit == 0) return std::to_string(bytes);
  // 1536 bytes in unit 1 give "1.5". The unit was chosen before rounding, so 1048575 bytes show as
  // "1024.0" KiB.
  return fmt::format("{:.1f}", double(bytes) / double(std::uint64_t(1) << (10 * unit)));
}

std::string unit_name(std::size_t unit) {
  return unit == 0 ? "B" : kUnits[unit - 1];
}

// "1.2/3.4 GiB": both in the unit of the total.
std::string byte_pair(std::uint64_t done, std::uint64_t total) {
  // 512 KiB of 2 MiB reads "0.5/2.0 MiB", which keeps both numbers comparable and the unit steady
  // while the task runs.
  const std::size_t unit = unit_of(total);
  return fmt::format("{}/{} {}", in_unit(done, unit), in_unit(total, unit), unit_name(unit));
}

std::string speed(const Progress::Snapshot& snapshot) {
  // The average since the start, not the current rate: 3 MiB after 2 seconds give "1.5 MiB/s".
  const double seconds = std::chrono::duration<double>(snapshot.elapsed).count();
  if (seconds <= 0) return "-";
  return format_bytes(std::uint64_t(double(snapshot.bytes_done) / seconds)) + "/s";
}

std::string item_pair(const Progress::Snapshot& snapshot, const std::string& unit) {
  return fmt::format("{}/{} {}", snapshot.items_done, snapshot.items_total, unit);
}

}  // namespace

// The clock starts here, so time spent between construction and the first work lowers the speed
// shown.
Progress::Progress(std::uint64_t items_total, std::uint64_t bytes_total)
    : start_(std::chrono::steady_clock::now()) {
  counts_.items_total = items_total;
  counts_.bytes_total = bytes_total;
}

void Progress::add_bytes(std::uint64_t bytes) {
  std::lock_guard guard(mutex_);
  counts_.bytes_done += bytes;
}

void Progress::item_done() {
  std::lock_guard guard(mutex_);
  ++counts_.items_done;
}

Progress::Snapshot Progress::snapshot() const {
  std::lock_guard guard(mutex_);
  // Copied under the lock so that the counts belong to one moment. The elapsed time is filled in
  // only on the copy; in counts_ it stays zero.
  Snapshot snapshot = counts_;
  snapshot.elapsed = std::chrono::steady_clock::now() - start_;
  return snapshot;
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

std::string format_bytes(std::uint64_t bytes) {
  const std::size_t unit = unit_of(bytes);
  return fmt::format("{} {}", in_unit(bytes, unit), unit_name(unit));
}

std::string progress_bar_line(const Progress::Snapshot& snapshot, const std::string& unit) {
  const std::uint64_t done = snapshot.bytes_total ? snapshot.bytes_done : snapshot.items_done;
  const std::uint64_t total = snapshot.bytes_total ? snapshot.bytes_total : snapshot.items_total;
  // A total of 0 shows a full bar and avoids the division. The cap at the total keeps the
  // subtraction below from wrapping when more was counted than expected. 1 of 3 gives 6.67, cut to
  // 6 marks.
  const std::size_t filled =
      total == 0 ? kBarWidth
                 : std::size_t(double(std::min(done, total)) / double(total) * kBarWidth);
  std::string line = fmt::format("[{}{}] {}", std::string(filled, '#'),
                                 std::string(kBarWidth - filled, '.'), item_pair(snapshot, unit));
  if (snapshot.bytes_total) {
    line += fmt::format("  {}  {}", byte_pair(snapshot.bytes_done, snapshot.bytes_total),
                        speed(snapshot));
  }
  return line;
}

std::string progress_plain_line(const std::string& task, const Progress::Snapshot& snapshot,
                                const std::string& unit) {
  std::string line = fmt::format("{}: {}", task, item_pair(snapshot, unit));
  if (snapshot.bytes_total) {
    line += fmt::format(", {}, {}", byte_pair(snapshot.bytes_done, snapshot.bytes_total),
                        speed(snapshot));
  }
  return line;
}

// last_line_ starts at the present time, so the first plain line comes 950 ms later at the
// earliest.
ProgressDisplay::ProgressDisplay(ToolConsole& console, const Progress& progress, std::string task,
                                 std::string unit)
    : console_(console),
      progress_(progress),
      task_(std::move(task)),
      unit_(std::move(unit)),
      last_line_(std::chrono::steady_clock::now()) {}

std::chrono::milliseconds ProgressDisplay::interval() const {
  return std::chrono::milliseconds(console_.err_is_terminal ? 200 : 1000);
}

void ProgressDisplay::tick() {
  const auto snapshot = progress_.snapshot();
  if (console_.err_is_terminal) {
    // Blanks cover what is left of a longer line drawn before; no terminal codes are needed.
    std::string line = progress_bar_line(snapshot, unit_);
    // Measured before the padding: a line of 40 after one of 45 gets 5 blanks, and 40 is
    // remembered. Remembering the padded length would keep every later line that wide.
    const std::size_t length = line.size();
    if (length < drawn_length_) line.append(drawn_length_ - length, ' ');
    drawn_length_ = length;
    console_.err("\r" + line);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // A little under the 1000 ms of interval(), so a tick that comes slightly early still prints
  // instead of losing its turn.
  if (now - last_line_ < std::chrono::milliseconds(950)) return;
  last_line_ = now;
  console_.err(progress_plain_line(task_, snapshot, unit_) + "\n");
}

void ProgressDisplay::finish(const std::string& summary) {
  // The last tick draws the final counts before the line is ended; the plain form goes straight to
  // the summary.
  if (console_.err_is_terminal) {
    tick();
    console_.err("\n");
  }
  console_.err(summary + "\n");
}

}  // namespace drovanta
