// Runs download_files headless, the way the launcher does, for benchmarks:
//   sync_driver <install-dir> <manifest.json>
// Diagnostic lines go to standard output and error as in the launcher; a summary line with the
// event counts and the peak resident memory goes to standard error at the end. A checksum
// question is answered with Cancel (discard). Exit status 0 when the run succeeded.
// SYNC_DRIVER_APP_DATA names the app data folder (where the run keeps its journal of partial
// files); without it the run keeps none.
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/utf8_path.h"
#include "host/thread_task_runtime.h"
#include "platform/console.h"
#include "platform/diag.h"
#include "platform/services.h"
#include "sync/download_run.h"
#include "sync/file_manifest.h"

namespace {

using namespace drovanta;

struct CountingEvents : EventSink {
  std::atomic<long> verification{0};
  std::atomic<long> progress{0};
  std::atomic<long> started{0};
  void emit(const std::string& event, Json) override {
    if (event == "verification-progress") ++verification;
    if (event == "download-progress") ++progress;
    if (event == "download-started") ++started;
  }
};

struct CancelDialogs : Dialogs {
  std::optional<std::string> pick_folder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool message_box(const std::string&, const std::string&, MessageKind, MessageButtons) override {
    return false;
  }
  void notify(const std::string&, const std::string&) override {}
};

struct DriverPaths : Paths {
  Expected<std::filesystem::path> app_data_dir() override {
    const char* dir = std::getenv("SYNC_DRIVER_APP_DATA");
    if (!dir || !*dir) return fail("no app data here");
    return path_from_utf8(dir);
  }
  std::string default_install_dir() override { return ""; }
};

// The services a download run does not touch refuse politely.
struct NoLinks : LinkOpener {
  Expected<void> open(const std::string&) override { return fail("no links here"); }
};
struct NoProcesses : ProcessLauncher {
  Expected<void> start_detached(const std::filesystem::path&, const std::vector<std::string>&,
                                const std::filesystem::path&) override {
    return fail("no processes here");
  }
};
struct InlineUi : UiThread {
  void post(std::function<void()> function) override { function(); }
};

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

  DriverPaths paths;
  CancelDialogs dialogs;
  NoLinks links;
  CountingEvents events;
  NoProcesses processes;
  InlineUi ui;
  ThreadTaskRuntime tasks;
  Services services{paths, dialogs, links, events, processes, ui, tasks};

  auto result = download_files(install_dir, *manifest, services);
  diag::err(
      fmt::format("driver: result={} verification_events={} progress_events={} "
                  "started_events={} peak_rss_kib={}",
                  result ? "ok" : "failed: " + result.error(), events.verification.load(),
                  events.progress.load(), events.started.load(), peak_resident_kib()));
  return result ? 0 : 1;
}
