/*
 * Registers the commands that fetch the manifest, check for updates, verify and download game
 * files, and steer a running download. Handlers that take arguments read them before the work
 * starts and return the first failure they meet. One DownloadControl is shared by the handlers
 * that begin runs and those that pause, resume or cancel them, so a command can act on a run that
 * another one started. One UpdateWatch is likewise shared by update checks and downloads, and a
 * download holds it while it runs.
 */
#include "sync/commands.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "net/download_control.h"
#include "net/run_timeouts.h"
#include "platform/diag.h"
#include "published/fetch_manifest.h"
#include "published/manifest_signature.h"
#include "settings/launcher_config.h"
#include "sync/download_run.h"
#include "sync/records/app_data_record.h"
#include "sync/updates/game_update_check.h"
#include "sync/updates/update_watch.h"
#include "sync/verify_files.h"

namespace drovanta {
namespace {

// Accepts 0 up to and including kLargestSpeedLimit; a missing argument, a wrong type and a value
// too large each come back as a failure, so callers need no range check of their own.
Expected<std::uint64_t> speed_limit_arg(const CommandArgs& args) {
  auto value = args.get("bytesPerSecond");
  if (!value) return value.failure();
  const Json& number = **value;
  // The sign is tested before the conversion below, which would turn -1 into a huge unsigned
  // number. A fraction such as 1.5 is neither kind of integer and is refused, as is text.
  const bool whole = number.is_number_unsigned() || (number.is_number_integer() && number >= 0);
  if (!whole) {
    return args.invalid("bytesPerSecond", "expected a whole number of bytes per second, 0 or more");
  }
  const auto limit = number.get<std::uint64_t>();
  if (limit > kLargestSpeedLimit) {
    return args.invalid("bytesPerSecond", "larger than any limit the launcher keeps");
  }
  return limit;
}

// Where the game's manifest comes from; fails when the built-in key cannot be read.
Expected<ManifestSource> manifest_source() {
  auto key = built_in_manifest_key();
  if (!key) {
    diag::err("ERROR: " + key.error());
    return key.failure();
  }
  return ManifestSource{manifest_url(), *key, run_timeouts()};
}

// The check that UpdateWatch is given to run. The manifest source is read first, so an unreadable
// key is reported even when there is no app data folder.
Expected<GameUpdate> check_installed_game(Services& services, const std::string& install_dir,
                                          std::stop_token stop) {
  auto source = manifest_source();
  if (!source) return source.failure();
  auto folder = app_data_folder(services.paths);
  // Without an app data folder the answer is an empty result, not a failure.
  if (!folder) return GameUpdate{{}, 0, false};
  return check_game_update(*folder, install_dir, *source, stop);
}

}  // namespace

// A missing argument passes on the failure from get, while one that is present but does not parse
// as a manifest becomes an invalid-argument failure that names `key` and carries the parser's
// reason.
Expected<Manifest> read_manifest_arg(const CommandArgs& args, const std::string& key) {
  auto value = args.get(key);
  if (!value) return value.failure();
  auto manifest = read_manifest_json(**value);
  if (!manifest) return args.invalid(key, manifest.error());
  return manifest;
}

void add_sync_commands(CommandTable& table, std::shared_ptr<DownloadControl> control) {
  // Shared ownership, because the handlers that capture it are stored in the table and outlive
  // this call.
  auto updates = std::make_shared<UpdateWatch>(check_installed_game, update_check_interval());
  // The fetch counts as a run of its own, so that the player can cancel it and cut its waits.
  table.add("fetch_manifest", Runs::Async,
            [control](const CommandArgs&, Services& services) -> Expected<Json> {
              auto source = manifest_source();
              if (!source) return source.failure();
              // The run begins only once the source is known, so a key failure starts none.
              // `active` stays in scope until the fetch has returned, and the watch carries its
              // cancellation into the fetch and its waits between tries.
              auto active = control->begin_run();
              const RetryWatch watch{&services.events, control.get(), active->cancelled()};
              auto manifest = fetch_manifest_for_run(app_data_folder(services.paths), *source,
                                                     run_retry_policy(), watch);
              if (!manifest) return manifest.failure();
              return manifest_to_json(*manifest);
            });
  table.add("check_for_update", Runs::Async,
            [updates](const CommandArgs& args, Services& services) -> Expected<Json> {
              auto install_dir = args.string("installDir");
              if (!install_dir) return install_dir.failure();
              auto update = updates->check_now(*install_dir, services);
              if (!update) return update.failure();
              return game_update_json(*update);
            });
  table.add("verify_files", Runs::Async, [](const CommandArgs& args, Services&) -> Expected<Json> {
    auto install_dir = args.string("installDir");
    if (!install_dir) return install_dir.failure();
    auto manifest = read_manifest_arg(args, "manifest");
    if (!manifest) return manifest.failure();
    // Starts as an array so that a manifest without files gives [] and not null.
    Json statuses = Json::array();
    for (const FileStatus& status : verify_files(*install_dir, *manifest)) {
      statuses.push_back(to_json(status));
    }
    return statuses;
  });
  table.add("download_files", Runs::Async,
            [control, updates](const CommandArgs& args, Services& services) -> Expected<Json> {
              auto install_dir = args.string("installDir");
              if (!install_dir) return install_dir.failure();
              auto manifest = read_manifest_arg(args, "manifest");
              if (!manifest) return manifest.failure();
              // The saved limit is read again for each download, so it is in place before the
              // transfer starts, even if no command has set one since the launcher was opened.
              control->set_speed_limit(load_config(services.paths).download_speed_limit);
              DownloadOptions options;
              options.timeouts = run_timeouts();
              options.retry = run_retry_policy();
              options.control = control.get();
              // The hold needs a name: an unnamed temporary would be destroyed at the end of this
              // statement. As a local it lasts through download_files and is released on success
              // and failure alike.
              const UpdateWatch::RunHold no_checks(*updates);
              auto downloaded = download_files(*install_dir, *manifest, services, options);
              if (!downloaded) return downloaded.failure();
              return Json(nullptr);
            });
  table.add("pause_download", Runs::Sync,
            [control](const CommandArgs&, Services&) -> Expected<Json> {
              // A refused request returns before the log line, so the log records only pauses that
              // took effect; resume, cancel and retry below follow the same order.
              if (auto paused = control->pause(); !paused) return paused.failure();
              diag::out("Download paused");
              return Json(nullptr);
            });
  table.add("resume_download", Runs::Sync,
            [control](const CommandArgs&, Services&) -> Expected<Json> {
              if (auto resumed = control->resume(); !resumed) return resumed.failure();
              diag::out("Download resumed");
              return Json(nullptr);
            });
  table.add("cancel_download", Runs::Sync,
            [control](const CommandArgs&, Services&) -> Expected<Json> {
              if (auto cancelled = control->cancel(); !cancelled) return cancelled.failure();
              diag::out("Download cancelled by the player");
              return Json(nullptr);
            });
  table.add("retry_now", Runs::Sync, [control](const CommandArgs&, Services&) -> Expected<Json> {
    if (auto cut = control->retry_now(); !cut) return cut.failure();
    diag::out("Trying the server again at the player's request");
    return Json(nullptr);
  });
  table.add("set_download_speed_limit", Runs::Sync,
            [control](const CommandArgs& args, Services& services) -> Expected<Json> {
              auto limit = speed_limit_arg(args);
              if (!limit) return limit.failure();
              // The limit reaches the control before it is saved, so it stays in force there even
              // when saving fails and the command reports that failure.
              control->set_speed_limit(*limit);
              // The configuration is loaded afresh and one field changed, so that saving it keeps
              // the other settings.
              auto config = load_config(services.paths);
              config.download_speed_limit = *limit;
              if (auto saved = save_config(services.paths, config); !saved) {
                return saved.failure();
              }
              return Json(nullptr);
            });
  table.add("get_install_state", Runs::Sync,
            [](const CommandArgs& args, Services& services) -> Expected<Json> {
              auto install_dir = args.string("installDir");
              if (!install_dir) return install_dir.failure();
              return Json{{"unfinished", install_unfinished(services, *install_dir)}};
            });
}

}  // namespace drovanta
