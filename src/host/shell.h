#pragma once

#include <memory>

#include "common/expected.h"
#include "platform/services.h"

namespace drovanta {

struct AppContext;
class Dispatcher;

// The native application shell: the window, its web view and the services behind them.
class Shell {
 public:
  virtual ~Shell() = default;
  // The services handed to command handlers; valid for the shell's lifetime.
  virtual Services& services() = 0;
  // Connects to the window system, before anything else is started; fails with a message for
  // the user where there is none (a session without a graphical display).
  virtual Expected<void> connect() = 0;
  // Creates the window and its web view and serves the page from the context's assets.
  virtual Expected<void> build(const AppContext& context, Dispatcher& dispatcher) = 0;
  // Runs the event loop until the window is closed.
  virtual void run() = 0;
};

// Implemented by the platform backend.
std::unique_ptr<Shell> create_shell();

}  // namespace drovanta
