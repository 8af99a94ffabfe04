// Runs download_files headless, the way the launcher does, for benchmarks:
//   sync_driver <install-dir> <manifest.json>
// Diagnostic lines go to standard output and error as in the launcher; a summary line with the
// event counts and the peak resident memory goes to standard error at the end. A checksum
// question is answered with Cancel (discard). Exit status 0 when the run succeeded.
// SYNC_DRIVER_APP_DATA names the app data folder (where the run keeps its journal of partial
// files); without it the run keeps none.
// SYNC_DRIVER_SPEED_LIMIT caps all transfers together, in bytes per second, as the player's
// limit does. SYNC_DRIVER_PAUSE_AFTER_SECONDS and SYNC_DRIVER_PAUSE_SECONDS pause the run that
// many seconds after the start, for that long, and print the process's processor time during
// the pause.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include "common/utf8_path.h"
#include "headless_services.h"
#include "net/download_control.h"
#include "platform/console.h"
#include "platform/diag.h"
#include "published/file_manifest.h"
#include "sync/download_run.h"

namespace {

using namespace drovanta;

std::string peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      std::string kib;
      fields >> kib;
      return kib;
    }
  }
  return "unknown";
}

// User and system time of the whole process so far, and how often its threads gave up the
// processor to wait (not counted on Windows).
struct ProcessUsage {
  double cpu_seconds = 0;
  long waits = 0;
};

ProcessUsage process_usage() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return {};
  auto ticks = [](const FILETIME& time) {
    return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                               time.dwLowDateTime);
  };
  return {(ticks(kernel) + ticks(user)) / 1e7, 0};
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw};
#endif
}

double env_number(const char* name) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtod(text, nullptr) : 0;
}

// Pauses the run after `after`, for `length`, as the player would, and reports the processor
// time the process spent meanwhile. Stops waiting when the run ends first.
class ScheduledPause {
 public:
  ScheduledPause(DownloadControl& control, std::chrono::duration<double> after,
                 std::chrono::duration<double> length)
      : control_(control),
        thread_([this, after, length](std::stop_token stop) { run(stop, after, length); }) {}
  ~ScheduledPause() {
    thread_.request_stop();
    thread_.join();
  }

 private:
  bool sleep(std::stop_token stop, std::chrono::duration<double> length) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, stop, length, [] { return false; }) && !stop.stop_requested();
  }

  void run(std::stop_token stop, std::chrono::duration<double> after,
           std::chrono::duration<double> length) {
    if (!sleep(stop, after)) return;
    if (auto paused = control_.pause(); !paused) {
      diag::err("driver: pause failed: " + paused.error());
      return;
    }
    // The first second holds the transfers' ending (flushes to disk); the rest is the pause
    // proper.
    const ProcessUsage before = process_usage();
    const auto wall_before = std::chrono::steady_clock::now();
    const auto settling = std::min(length, std::chrono::duration<double>(1));
    bool slept = sleep(stop, settling);
    const ProcessUsage settled = process_usage();
    const auto wall_settled = std::chrono::steady_clock::now();
    slept = slept && sleep(stop, length - settling);
    const ProcessUsage ended = process_usage();
    const auto wall_ended = std::chrono::steady_clock::now();
    diag::err(fmt::format(
        "driver: paused after {:.1f}s for {:.3f}s; cpu_during_pause_ms={:.3f}; after its first "
        "second: {:.3f}s, cpu_ms={:.3f} voluntary_switches={}",
        after.count(), std::chrono::duration<double>(wall_ended - wall_before).count(),
        (ended.cpu_seconds - before.cpu_seconds) * 1000,
        std::chrono::duration<double>(wall_ended - wall_settled).count(),
        (ended.cpu_seconds - settled.cpu_seconds) * 1000, ended.waits - settled.waits));
    if (!slept) return;
    if (auto resumed = control_.resume(); !resumed) {
      diag::err("driver: resume failed: " + resumed.error());
    }
  }

  DownloadControl& control_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  // UTF-8 whatever the system: on Windows the C runtime's argv is in the ANSI code page, which
  // cannot carry every folder name.
  const std::vector<std::string> arguments = start_console_program(argc, argv);
  if (arguments.size() != 2) {
    diag::err("usage: sync_driver <install-dir> <manifest.json>");
    return 2;
  }
  const std::string& install_dir = arguments[0];
  const std::string& manifest_file = arguments[1];
  std::ifstream file(path_from_utf8(manifest_file), std::ios::binary);
  if (!file) {
    diag::err("cannot read " + manifest_file);
    return 2;
  }
  std::ostringstream text;
  text << file.rdbuf();
  auto manifest = read_manifest_document(text.str());
  if (!manifest) {
    diag::err("bad manifest: " + manifest.error());
    return 2;
  }

  const char* app_data = std::getenv("SYNC_DRIVER_APP_DATA");
  bench::HeadlessServices headless(app_data && *app_data ? std::optional(path_from_utf8(app_data))
                                                         : std::nullopt);
  Services& services = headless.services;
  bench::CountingEvents& events = headless.events;

  DownloadControl control;
  if (const double limit = env_number("SYNC_DRIVER_SPEED_LIMIT"); limit > 0) {
    control.set_speed_limit(static_cast<std::uint64_t>(limit));
  }
  DownloadOptions options;
  options.control = &control;
  std::optional<ScheduledPause> pause;
  if (const double length = env_number("SYNC_DRIVER_PAUSE_SECONDS"); length > 0) {
    pause.emplace(control,
                  std::chrono::duration<double>(env_number("SYNC_DRIVER_PAUSE_AFTER_SECONDS")),
                  std::chrono::duration<double>(length));
  }

  auto result = download_files(install_dir, *manifest, services, options);
  pause.reset();
  diag::err(
      fmt::format("driver: result={} verification_events={} progress_events={} "
                  "started_events={} peak_rss_kib={}",
                  result ? "ok" : "failed: " + result.error(), events.verification.load(),
                  events.progress.load(), events.started.load(), peak_resident_kib()));
  return result ? 0 : 1;
}
