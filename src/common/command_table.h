#pragma once

#include <functional>
#include <map>
#include <string>

#include "common/expected.h"
#include "common/json.h"

namespace drovanta {

struct Services;

// The arguments of one call, with typed reads that fail naming the key and the command.
class CommandArgs {
 public:
  CommandArgs(std::string command, Json args)
      : command_(std::move(command)), args_(std::move(args)) {}

  const std::string& command() const { return command_; }
  // The raw value under the key, or the missing-argument failure.
  Expected<const Json*> get(const std::string& key) const;
  Expected<std::string> string(const std::string& key) const;
  // The bridge's message for an argument that cannot be converted.
  Failure invalid(const std::string& key, const std::string& reason) const;

 private:
  std::string command_;
  Json args_;
};

enum class Runs { Sync, Async };

using CommandHandler = std::function<Expected<Json>(const CommandArgs& args, Services& services)>;

struct Command {
  Runs runs;
  CommandHandler handler;
};

class CommandTable {
 public:
  void add(const std::string& name, Runs runs, CommandHandler handler);
  const Command* find(const std::string& name) const;

 private:
  std::map<std::string, Command> commands_;
};

}  // namespace drovanta
