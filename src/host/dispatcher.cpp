/*
 * Looks up a command by name and answers through the reply: before returning for an unknown name
 * or a synchronous command, otherwise from a function posted to the UI thread.
 */
#include "host/dispatcher.h"

namespace drovanta {

void Dispatcher::dispatch(const std::string& name, Json args, Reply reply) {
  const Command* command = table_.find(name);
  if (command == nullptr) {
    reply(fail("Command " + name + " not found"));
    return;
  }
  CommandArgs call(name, std::move(args));
  if (command->runs == Runs::Sync) {
    reply(command->handler(call, services_));
    return;
  }
  Services& services = services_;
  CommandHandler handler = command->handler;
  // The task owns its handler, arguments and reply, but only refers to the services, which must
  // outlive it.
  services.tasks.spawn([&services, handler, call = std::move(call), reply = std::move(reply)] {
    auto result = std::make_shared<Expected<Json>>(handler(call, services));
    services.ui.post([reply, result] { reply(std::move(*result)); });
  });
}

}  // namespace drovanta
