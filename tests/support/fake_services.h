/*
 * Stands in for the platform so that core code can run without real dialogs, links, processes or a
 * UI thread. A test sets answers or errors in the public fields first, runs the code through the
 * Services view, then reads what was recorded. Work given to the task runtime runs at once on real
 * threads, whereas work posted to the UI waits until the test drains it. Fakes that own a mutex
 * lock it in their methods, but direct access to their fields does not, so a test should touch
 * those only while no task is using them.
 */
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/services.h"

// Small fakes of the platform services for tests of the core.
namespace drovanta::testing {

struct FakePaths : Paths {
  std::filesystem::path data_dir;
  std::optional<std::string> data_dir_error;
  std::string default_dir = "/home/player/Games/Drovanta";

  Expected<std::filesystem::path> app_data_dir() override {
    // A set error wins over data_dir, so a test can switch to failure without clearing the path.
    if (data_dir_error) return fail(*data_dir_error);
    return data_dir;
  }
  std::string default_install_dir() override { return default_dir; }
};

struct MessageBoxCall {
  std::string title;
  std::string text;
  MessageKind kind;
  MessageButtons buttons;
};

// Answers from queues; records every dialog shown. Thread-safe.
struct FakeDialogs : Dialogs {
  std::mutex mutex;
  std::deque<std::optional<std::string>> folder_answers;
  std::vector<std::string> folder_titles;
  std::vector<std::string> folder_starts;
  std::deque<bool> box_answers;
  // Used once box_answers is empty, so a test that queues nothing has every box accepted.
  bool default_box_answer = true;
  std::vector<MessageBoxCall> boxes;
  std::vector<std::pair<std::string, std::string>> notes;

  std::optional<std::string> pick_folder(const std::string& title,
                                         const std::string& current_folder) override {
    std::lock_guard guard(mutex);
    folder_titles.push_back(title);
    folder_starts.push_back(current_folder);
    // With no answer queued the dialog counts as cancelled. A queued nullopt gives the same result
    // but lets later answers follow it.
    if (folder_answers.empty()) return std::nullopt;
    auto answer = folder_answers.front();
    folder_answers.pop_front();
    return answer;
  }
  bool message_box(const std::string& title, const std::string& text, MessageKind kind,
                   MessageButtons buttons) override {
    std::lock_guard guard(mutex);
    // Recorded before the answer is chosen, so boxes also holds the calls that fell back to the
    // default.
    boxes.push_back({title, text, kind, buttons});
    if (box_answers.empty()) return default_box_answer;
    bool answer = box_answers.front();
    box_answers.pop_front();
    return answer;
  }
  void notify(const std::string& title, const std::string& text) override {
    std::lock_guard guard(mutex);
    notes.emplace_back(title, text);
  }
};

struct FakeLinks : LinkOpener {
  std::mutex mutex;
  std::vector<std::string> opened;
  std::optional<std::string> error;
  Expected<void> open(const std::string& uri) override {
    std::lock_guard guard(mutex);
    // A refused link is not added to opened, which therefore lists successes alone.
    if (error) return fail(*error);
    opened.push_back(uri);
    return {};
  }
};

struct RecordedEvent {
  std::string name;
  Json payload;
};

// Records events in emission order. Thread-safe.
struct RecordingEvents : EventSink {
  std::mutex mutex;
  std::vector<RecordedEvent> events;
  void emit(const std::string& event, Json payload) override {
    std::lock_guard guard(mutex);
    events.push_back({event, std::move(payload)});
  }
  std::vector<RecordedEvent> snapshot() {
    std::lock_guard guard(mutex);
    return events;
  }
  void clear() {
    std::lock_guard guard(mutex);
    events.clear();
  }
};

struct ProcessStart {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;
  bool allowing_elevation = false;
};

// Has no mutex: read started only after the tasks that may launch something have been joined.
struct FakeProcesses : ProcessLauncher {
  std::vector<ProcessStart> started;
  std::optional<std::string> error;
  Expected<void> start_detached(const std::filesystem::path& program,
                                const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir) override {
    if (error) return fail(*error);
    // The fourth field is left out and keeps its default of false, which tells this start from one
    // that allows elevation.
    started.push_back({program, args, working_dir});
    return {};
  }
  Expected<void> start_allowing_elevation(const std::filesystem::path& program,
                                          const std::filesystem::path& working_dir) override {
    if (error) return fail(*error);
    started.push_back({program, {}, working_dir, true});
    return {};
  }
};

// A UI thread stand-in: posted functions queue up until the test drains them.
struct QueuedUi : UiThread {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  void post(std::function<void()> function) override {
    std::lock_guard guard(mutex);
    queue.push_back(std::move(function));
  }
  // Runs everything posted so far (and anything those post); returns how many ran.
  int drain() {
    int ran = 0;
    for (;;) {
      // The function is moved out and the lock released before it runs, because it may call post,
      // which takes the same mutex and would deadlock. If two functions are queued and the first
      // posts a third, drain returns 3. A function that always posts itself again would keep it
      // from returning.
      std::function<void()> next;
      {
        std::lock_guard guard(mutex);
        if (queue.empty()) return ran;
        next = std::move(queue.front());
        queue.pop_front();
      }
      next();
      ++ran;
    }
  }
};

// Runs tasks on real threads and lets the test wait for all of them.
struct JoiningTasks : TaskRuntime {
  std::mutex mutex;
  std::vector<std::thread> threads;
  void spawn(std::function<void()> task) override {
    std::lock_guard guard(mutex);
    threads.emplace_back(std::move(task));
  }
  void join_all() {
    for (;;) {
      std::vector<std::thread> batch;
      {
        std::lock_guard guard(mutex);
        // Swapping the list out lets running tasks spawn more while this thread joins without the
        // lock. The next round picks up those threads, and an empty batch means that none are
        // left. Call it from the test, not from a task, which could end up joining itself.
        batch.swap(threads);
      }
      if (batch.empty()) return;
      for (auto& t : batch) t.join();
    }
  }
  // Destroying a std::thread that is still joinable ends the program, so the threads are joined
  // first.
  ~JoiningTasks() override { join_all(); }
};

// All fakes together, handing out a Services view over them.
struct FakeServices {
  FakePaths paths;
  FakeDialogs dialogs;
  FakeLinks links;
  RecordingEvents events;
  FakeProcesses processes;
  QueuedUi ui;
  // Declared after the other fakes and so destroyed before them: its destructor waits for tasks
  // that may still be using those fakes.
  JoiningTasks tasks;
  Services services{paths, dialogs, links, events, processes, ui, tasks};
};

}  // namespace drovanta::testing
