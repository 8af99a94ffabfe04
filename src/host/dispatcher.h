#pragma once

#include <functional>
#include <string>

#include "common/command_table.h"
#include "common/expected.h"
#include "common/json.h"
#include "platform/services.h"

namespace drovanta {

// Answers one call; always invoked on the UI thread.
using Reply = std::function<void(Expected<Json>)>;

// Routes the page's calls to the command table: synchronous commands run in place on the UI
// thread, asynchronous ones as tasks whose answer is handed back to the UI thread.
class Dispatcher {
 public:
  Dispatcher(CommandTable table, Services& services)
      : table_(std::move(table)), services_(services) {}

  // Called on the UI thread.
  void dispatch(const std::string& name, Json args, Reply reply);

 private:
  CommandTable table_;
  Services& services_;
};

}  // namespace drovanta
