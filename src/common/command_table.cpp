/*
 * Looks up command handlers by name and reads a call's arguments, turning a missing or mistyped
 * one into a Failure that names both key and command.
 */
#include "common/command_table.h"

#include <stdexcept>

namespace drovanta {

Expected<const Json*> CommandArgs::get(const std::string& key) const {
  if (!args_.is_object()) return invalid(key, "the arguments are not a JSON object");
  auto it = args_.find(key);
  if (it == args_.end()) return invalid(key, "missing field `" + key + "`");
  // The pointer leads into args_, so it is valid only while this CommandArgs lives; a field
  // holding null counts as present.
  return &*it;
}

Expected<std::string> CommandArgs::string(const std::string& key) const {
  auto value = get(key);
  if (!value) return value.failure();
  try {
    return (*value)->get<std::string>();
  } catch (const Json::exception& e) {
    return invalid(key, e.what());
  }
}

Failure CommandArgs::invalid(const std::string& key, const std::string& reason) const {
  return fail("invalid args `" + key + "` for command `" + command_ + "`: " + reason);
}

void CommandTable::add(const std::string& name, Runs runs, CommandHandler handler) {
  // emplace keeps the first handler when the name is taken and reports false.
  if (!commands_.emplace(name, Command{runs, std::move(handler)}).second) {
    // Two handlers under one name is a mistake in the program itself, caught when it starts.
    throw std::logic_error("command registered twice: " + name);
  }
}

const Command* CommandTable::find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace drovanta
