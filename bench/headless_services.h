// The launcher's services for the headless bench drivers: events are counted, a dialog is
// answered with Cancel (discard), and what a download run never touches refuses politely.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/thread_task_runtime.h"
#include "platform/services.h"

namespace drovanta::bench {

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

// Without an app data folder a run keeps no journal and no record.
struct DriverPaths : Paths {
  explicit DriverPaths(std::optional<std::filesystem::path> app_data)
      : app_data_(std::move(app_data)) {}
  Expected<std::filesystem::path> app_data_dir() override {
    if (!app_data_) return fail("no app data here");
    return *app_data_;
  }
  std::string default_install_dir() override { return ""; }

 private:
  std::optional<std::filesystem::path> app_data_;
};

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

// Everything at once; `services` refers to the members above it.
struct HeadlessServices {
  explicit HeadlessServices(std::optional<std::filesystem::path> app_data)
      : paths(std::move(app_data)) {}
  DriverPaths paths;
  CancelDialogs dialogs;
  NoLinks links;
  CountingEvents events;
  NoProcesses processes;
  InlineUi ui;
  ThreadTaskRuntime tasks;
  Services services{paths, dialogs, links, events, processes, ui, tasks};
};

}  // namespace drovanta::bench
