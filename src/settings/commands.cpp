/*
 * Connects the page's settings commands to the stored configuration and the folder picker. Each
 * handler turns its result into JSON or passes the failure on, and the table at the end binds the
 * handlers to their names.
 */
#include "settings/commands.h"

#include "settings/install_location.h"
#include "settings/launcher_config.h"

namespace drovanta {
namespace {

Json optional_string(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Expected<Json> get_launcher_config(const CommandArgs&, Services& services) {
  const LauncherConfig config = load_config(services.paths);
  Json answer = to_json(config);
  answer["download_speed_limit"] = config.download_speed_limit;
  return answer;
}

Expected<Json> get_cached_install_directory(const CommandArgs&, Services& services) {
  // Null when nothing was saved; the default directory is not filled in here.
  return optional_string(load_config(services.paths).install_directory);
}

Expected<Json> save_install_directory(const CommandArgs& args, Services& services) {
  auto install_dir = args.string("installDir");
  // A failure here returns before the configuration is touched.
  if (!install_dir) return install_dir.failure();
  // The whole configuration is loaded and written back with one field changed, so that the other
  // settings are kept.
  auto config = load_config(services.paths);
  config.install_directory = std::move(*install_dir);
  auto saved = save_config(services.paths, config);
  if (!saved) return saved.failure();
  return Json(nullptr);
}

Expected<Json> get_default_install_directory(const CommandArgs&, Services& services) {
  return Json(default_install_directory(services));
}

Expected<Json> select_install_directory_command(const CommandArgs&, Services& services) {
  auto chosen = select_install_directory(services);
  if (!chosen) return chosen.failure();
  // A cancelled picker answers null, while a refused folder has already returned as a failure.
  return optional_string(*chosen);
}

}  // namespace

void add_settings_commands(CommandTable& table) {
  table.add("get_launcher_config", Runs::Sync, get_launcher_config);
  table.add("get_cached_install_directory", Runs::Sync, get_cached_install_directory);
  table.add("save_install_directory", Runs::Sync, save_install_directory);
  table.add("get_default_install_directory", Runs::Sync, get_default_install_directory);
  // Async because the picker waits for the player and must not run on the UI thread.
  table.add("select_install_directory", Runs::Async, select_install_directory_command);
}

}  // namespace drovanta
