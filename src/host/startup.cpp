/*
 * Starts the launcher in a fixed order: the streams, the shell, the dispatcher over the shell's
 * services, the context, then the window and its event loop. A failed context or window ends in
 * fatal().
 */
#include "host/startup.h"

#include <optional>

#include "common/diag.h"
#include "host/app_context.h"
#include "host/dispatcher.h"
#include "platform/fatal.h"
#include "platform/process_setup.h"
#include "platform/shell.h"
#include "platform/threads.h"

namespace drovanta {
namespace {

// 8 * 1024 * 1024 is 8388608 bytes; the error text below spells the size out, so change both
// together.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The context is large; it is built on a thread of its own with a roomy stack.
AppContext create_app_context() {
  std::optional<Expected<AppContext>> built;
  auto started = run_on_thread_with_stack(
      kContextThreadStack, [&] { built.emplace(build_app_context(embedded_assets())); });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());
  // An empty optional means the builder left no result, so there is no error text to append.
  if (!built || !*built) {
    fatal("the generated application context failed during its creation" +
          (built ? ": " + built->error() : std::string()));
  }
  return std::move(built->value());
}

}  // namespace

int run_launcher() {
  protect_standard_streams();
  auto shell = create_shell();
  Dispatcher dispatcher(launcher_commands(), shell->services());
  // Must stay alive while the loop runs, since the shell operations keep a reference to it.
  const AppContext context = create_app_context();
  if (auto built = shell->build(context, dispatcher); !built) {
    fatal("error while running the application: " + built.error());
  }
  shell->run();
  return 0;
}

}  // namespace drovanta
