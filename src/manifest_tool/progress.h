#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "manifest_tool/tool_console.h"

namespace drovanta {

// Counts of a long task, shared by its workers.
class Progress {
 public:
  struct Snapshot {
    std::uint64_t items_done = 0;
    std::uint64_t items_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;  // 0: the task counts items only
    std::chrono::steady_clock::duration elapsed{};
  };

  Progress(std::uint64_t items_total, std::uint64_t bytes_total);

  void add_bytes(std::uint64_t bytes);
  void item_done();
  Snapshot snapshot() const;

 private:
  mutable std::mutex mutex_;
  Snapshot counts_;
  std::chrono::steady_clock::time_point start_;
};

// "1 file", "3 files": the count with the word that fits it.
std::string counted(std::uint64_t count, std::string_view one, std::string_view many);

// "1.2 GiB": binary units, one decimal from KiB on.
std::string format_bytes(std::uint64_t bytes);

// The line redrawn on a terminal: "[#####...............] 120/400 files  1.2/3.4 GiB  850 MiB/s".
// `unit` names the items; without a byte total the byte and speed parts are left out.
std::string progress_bar_line(const Progress::Snapshot& snapshot, const std::string& unit);

// A line of the plain form, for a log: "hashing: 120/400 files, 1.2/3.4 GiB, 850 MiB/s".
std::string progress_plain_line(const std::string& task, const Progress::Snapshot& snapshot,
                                const std::string& unit);

// Shows a task's progress on standard error: on a terminal one line redrawn in place, otherwise
// a plain line at most about once a second.
class ProgressDisplay {
 public:
  ProgressDisplay(ToolConsole& console, const Progress& progress, std::string task,
                  std::string unit);

  // How often tick() is worth calling.
  std::chrono::milliseconds interval() const;
  void tick();
  // Ends the display: the bar's line is ended, and the summary line written.
  void finish(const std::string& summary);

 private:
  ToolConsole& console_;
  const Progress& progress_;
  std::string task_;
  std::string unit_;
  std::size_t drawn_length_ = 0;
  std::chrono::steady_clock::time_point last_line_;
};

}  // namespace drovanta
