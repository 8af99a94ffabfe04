/*
 * Adapts the launch functions to the command table. A handler reads its one string argument,
 * passes a failure to read it straight back, and otherwise calls the launch function and turns the
 * outcome into JSON.
 */
#include "launch/commands.h"

#include "launch/game_launch.h"
#include "launch/open_url.h"

namespace drovanta {
namespace {

Expected<Json> check_game_installed(const CommandArgs& args, Services&) {
  auto install_dir = args.string("installDir");
  if (!install_dir) return install_dir.failure();
  // A missing game is a successful answer of false, not a failure.
  return Json(is_game_installed(*install_dir));
}

// Success carries no value, so it becomes JSON null; a failure passes through unchanged.
Expected<Json> null_or_failure(const Expected<void>& outcome) {
  if (!outcome) return outcome.failure();
  return Json(nullptr);
}

Expected<Json> launch_game_command(const CommandArgs& args, Services& services) {
  auto install_dir = args.string("installDir");
  if (!install_dir) return install_dir.failure();
  return null_or_failure(launch_game(services, *install_dir));
}

Expected<Json> launch_settings_command(const CommandArgs& args, Services& services) {
  auto install_dir = args.string("installDir");
  if (!install_dir) return install_dir.failure();
  return null_or_failure(launch_settings(services, *install_dir));
}

Expected<Json> open_url_command(const CommandArgs& args, Services& services) {
  auto url = args.string("url");
  if (!url) return url.failure();
  // open_url itself checks the address, so a refused one comes back here as an ordinary failure.
  return null_or_failure(open_url(services, *url));
}

}  // namespace

void add_launch_commands(CommandTable& table) {
  table.add("check_game_installed", Runs::Sync, check_game_installed);
  table.add("launch_game", Runs::Sync, launch_game_command);
  table.add("launch_settings", Runs::Sync, launch_settings_command);
  table.add("open_url", Runs::Async, open_url_command);
}

}  // namespace drovanta
