#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/app_context.h"
#include "host/dispatcher.h"
#include "host/launcher_commands.h"
#include "host/remove_game_files_command.h"
#include "host/shell.h"
#include "platform/console.h"
#include "platform/diag.h"
#include "platform/fatal.h"
#include "platform/own_process.h"
#include "platform/process_setup.h"
#include "platform/system_paths.h"
#include "platform/threads.h"
#include "self_update/handoff.h"
#include "self_update/startup.h"

namespace drovanta {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Built on a short-lived thread with a roomy stack of its own, so start-up never depends on the
// main thread's stack (1 MiB on both systems); the main thread waits for it.
AppContext create_app_context() {
  std::optional<Expected<AppContext>> built;
  auto started = run_on_thread_with_stack(
      kContextThreadStack, [&] { built.emplace(build_app_context(embedded_assets())); });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());
  if (!built || !*built) {
    fatal("the generated application context failed during its creation" +
          (built ? ": " + built->error() : std::string()));
  }
  return std::move(built->value());
}

// Starts the launcher and runs it until its window is closed; returns the exit code.
int run_launcher(std::vector<std::string> arguments) {
  protect_standard_streams();
  auto shell = create_shell();
  // Without a window system there is nothing to show: say so before any update or download
  // is looked at.
  if (auto connected = shell->connect(); !connected) {
    diag::err(connected.error());
    return 1;
  }
  std::error_code ec;
  auto program = own_executable_path();
  LaunchedAs launched{program ? *program : std::filesystem::path(), std::move(arguments),
                      std::filesystem::current_path(ec)};
  StartupUpdate update;
  if (update.before_window(launched, shell->services().processes)) return 0;
  Dispatcher dispatcher(launcher_commands(launched), shell->services());
  const AppContext context = create_app_context();
  if (auto built = shell->build(context, dispatcher); !built) {
    fatal("error while running the application: " + built.error());
  }
  update.after_window(shell->services().tasks);
  shell->run();
  return 0;
}

constexpr const char* kUsage =
    "Usage: drovanta-launcher [OPTION]\n"
    "Install, repair and start the Tovrek game client. Without an option, opens the launcher\n"
    "window.\n"
    "\n"
    "  --remove-game-files  remove the game files the launcher installed (other files in the\n"
    "                       game folders are kept) and exit\n"
    "  --version            print the version and exit\n"
    "  -h, --help           print this help and exit\n";

// What the arguments ask for before any window system is touched.
enum class Request { Launcher, Help, Version, RemoveGameFiles, Unknown };

Request requested(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Request::Launcher;
  // A hand-over from the previous version: the rest are the arguments that one was given.
  if (arguments[0] == kFinishUpdateSwitch) return Request::Launcher;
  if (arguments.size() != 1) return Request::Unknown;
  if (arguments[0] == "--help" || arguments[0] == "-h") return Request::Help;
  if (arguments[0] == "--version") return Request::Version;
  if (arguments[0] == "--remove-game-files") return Request::RemoveGameFiles;
  return Request::Unknown;
}

// Exits with 0 when all of the text was written, else 1.
[[noreturn]] void print_and_exit(std::string_view text) {
  attach_starter_console();
  _exit(write_standard_output(text) ? 0 : 1);
}

}  // namespace
}  // namespace drovanta

int main(int argc, char** argv) {
  drovanta::route_terminate_to_fail_fast();
  auto arguments = drovanta::start_console_program(argc, argv);
  // On Windows these answers go to the console of the starter when the launcher has no output
  // of its own.
  switch (drovanta::requested(arguments)) {
    case drovanta::Request::Help:
      drovanta::print_and_exit(drovanta::kUsage);
    case drovanta::Request::Version:
      drovanta::print_and_exit("drovanta-launcher " DROVANTA_VERSION "\n");
    case drovanta::Request::Unknown:
      drovanta::attach_starter_console();
      drovanta::protect_standard_streams();
      drovanta::diag::err(arguments.size() == 1
                              ? "drovanta-launcher: unknown option '" + arguments[0] + "'"
                              : std::string("drovanta-launcher: one option at most"));
      drovanta::diag::err("Try 'drovanta-launcher --help' for the options.");
      _exit(2);
    case drovanta::Request::RemoveGameFiles: {
      drovanta::attach_starter_console();
      drovanta::protect_standard_streams();
      _exit(drovanta::remove_game_files_command(*drovanta::create_system_paths()));
    }
    case drovanta::Request::Launcher:
      break;
  }
  int code = drovanta::run_launcher(std::move(arguments));
  // End at once: worker tasks (a download, an open dialog) are dropped with the process rather
  // than waited for, and diagnostics are written unbuffered, so nothing is lost.
  _exit(code);
}
