#include <unistd.h>

#include <optional>

#include "host/app_context.h"
#include "host/dispatcher.h"
#include "host/launcher_commands.h"
#include "host/shell.h"
#include "platform/console.h"
#include "platform/diag.h"
#include "platform/fatal.h"
#include "platform/process_setup.h"
#include "platform/threads.h"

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
int run_launcher() {
  protect_standard_streams();
  auto shell = create_shell();
  Dispatcher dispatcher(launcher_commands(), shell->services());
  const AppContext context = create_app_context();
  if (auto built = shell->build(context, dispatcher); !built) {
    fatal("error while running the application: " + built.error());
  }
  shell->run();
  return 0;
}

// "--version" alone prints the version and ends before any window system is touched; on
// Windows it goes to the console of the starter when the launcher has no output of its own.
bool asks_for_version(int argc, char** argv) {
  const auto arguments = start_console_program(argc, argv);
  return arguments.size() == 1 && arguments[0] == "--version";
}

}  // namespace
}  // namespace drovanta

int main(int argc, char** argv) {
  if (drovanta::asks_for_version(argc, argv)) {
    drovanta::attach_starter_console();
    _exit(drovanta::write_standard_output("drovanta-launcher " DROVANTA_VERSION "\n") ? 0 : 1);
  }
  int code = drovanta::run_launcher();
  // End at once: worker tasks (a download, an open dialog) are dropped with the process rather
  // than waited for, and diagnostics are written unbuffered, so nothing is lost.
  _exit(code);
}
