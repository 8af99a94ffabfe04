#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"

// The operating-system services the core relies on. The core sees only these interfaces; each
// backend (src/platform/<backend>/) implements them, and tests replace them with small fakes.
namespace drovanta {

class Paths {
 public:
  virtual ~Paths() = default;
  // The per-user application data directory for this application (not created here).
  virtual Expected<std::filesystem::path> app_data_dir() = 0;
  // The directory proposed to a player who has not chosen one.
  virtual std::string default_install_dir() = 0;
};

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a folder picker and blocks the calling task until it is closed; nullopt on cancel.
  // `current_folder` is the installation folder the player has now (it may not exist): a picker
  // that keeps no memory of its own starts there. Must not be called on the UI thread.
  virtual std::optional<std::string> pick_folder(const std::string& title,
                                                 const std::string& current_folder) = 0;
  // Shows a message box and blocks the calling task until it is closed; true when OK was
  // chosen (closing the box counts as Cancel). Must not be called on the UI thread.
  virtual bool message_box(const std::string& title, const std::string& text, MessageKind kind,
                           MessageButtons buttons) = 0;
  // Shows an information box without waiting for it to be closed (the page's alert).
  virtual void notify(const std::string& title, const std::string& text) = 0;
};

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Hands the URI to the system's default handler; the error text is the system's own.
  virtual Expected<void> open(const std::string& uri) = 0;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends a named event to the page. Callable from any thread; events are delivered in order.
  virtual void emit(const std::string& event, Json payload) = 0;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the program detached, with the given working directory; never waits for it.
  virtual Expected<void> start_detached(const std::filesystem::path& program,
                                        const std::vector<std::string>& args,
                                        const std::filesystem::path& working_dir) = 0;
  // Starts a program that may need more rights than the launcher's (the game's setup tool): a
  // separate process for which the system may ask the player to elevate, with the given working
  // directory and no arguments; never waits for it. Where the system has no such prompt, a
  // detached start.
  virtual Expected<void> start_allowing_elevation(const std::filesystem::path& program,
                                                  const std::filesystem::path& working_dir) {
    return start_detached(program, {}, working_dir);
  }
};

class UiThread {
 public:
  virtual ~UiThread() = default;
  // Runs the function on the UI thread, later; callable from any thread.
  virtual void post(std::function<void()> function) = 0;
};

class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  // Runs the task independently of the UI thread; nothing waits for it.
  virtual void spawn(std::function<void()> task) = 0;
};

// Everything a command handler may use; handed to every handler when it is called.
struct Services {
  Paths& paths;
  Dialogs& dialogs;
  LinkOpener& links;
  EventSink& events;
  ProcessLauncher& processes;
  UiThread& ui;
  TaskRuntime& tasks;
};

}  // namespace drovanta
