/*
 * Looks for a newer launcher in one background task and keeps the outcome as a single notice. The
 * first call of notice() spawns check(), which waits for downloads to end, fetches what is offered
 * and passes the result to publish(). restart() and open_page() then act on the stored notice, the
 * first needing Ready and the second Available. mutex_ guards notice_ and started_, and is not
 * held during the network work, the hand-over or the emitting of the event.
 */
#include "self_update/launcher_updater.h"

#include <cstdlib>
#include <thread>

#include "launch/open_url.h"
#include "net/run_timeouts.h"
#include "platform/diag.h"
#include "platform/own_process.h"
#include "settings/launcher_config.h"

namespace drovanta {
namespace {

// There is no default label, so a compiler can warn when a new kind is not handled here.
const char* state_name(UpdateNotice::Kind kind) {
  switch (kind) {
    case UpdateNotice::Kind::Ready:
      return "ready";
    case UpdateNotice::Kind::Available:
      return "available";
    case UpdateNotice::Kind::None:
      break;
  }
  return "none";
}

// Where the fetched version goes, or nothing when this launcher may not replace itself.
std::optional<LauncherFiles> replaceable_program(const std::filesystem::path& program) {
  // With an empty path there is no known file to put the new version beside.
  if (updates_left_to_package_manager() || program.empty()) return std::nullopt;
  LauncherFiles files = launcher_files_of(program);
  if (!program_folder_writable(files)) {
    diag::out("The launcher's folder " + files.program.parent_path().string() +
              " is read-only: the update is left to the player");
    return std::nullopt;
  }
  return files;
}

// The check itself; the notice to show, or why there is none.
Expected<UpdateNotice> find_update(Paths& paths, const std::filesystem::path& program) {
  // Two layers are tested: a failure means the built-in key is unusable, an empty value means that
  // no source is set.
  auto source = built_in_update_source();
  if (!source) return source.failure();
  if (!*source) return UpdateNotice{};  // updates are off in this build
  // Read before the HTTP client is made, so that a player who turned updates off causes no
  // request.
  if (!load_config(paths).launcher_updates) {
    diag::out("Launcher updates are turned off in " + std::string(kConfigFileName));
    return UpdateNotice{};
  }
  auto client = HttpClient::create(run_timeouts());
  if (!client) return client.failure();
  auto offered = check_for_update(**client, **source, DROVANTA_VERSION, release_system_name());
  if (!offered) return offered.failure();
  if (!*offered) return UpdateNotice{};
  const OfferedUpdate& update = **offered;
  auto files = replaceable_program(program);
  // Nothing is fetched in this case; the player gets the version and the page instead.
  if (!files) return UpdateNotice{UpdateNotice::Kind::Available, update.version, update.page};
  if (auto fetched = download_pending_executable(**client, update.executable, *files); !fetched) {
    return fail("The new launcher could not be fetched: " + fetched.error());
  }
  diag::out("Launcher " + update.version + " is ready in " + files->pending().string());
  return UpdateNotice{UpdateNotice::Kind::Ready, update.version, update.page};
}

}  // namespace

Json notice_json(const UpdateNotice& notice) {
  Json json{{"state", state_name(notice.kind)}};
  if (notice.kind == UpdateNotice::Kind::None) return json;
  json["version"] = notice.version;
  // A Ready notice holds the page too, but it is sent only where the player must download by hand.
  if (notice.kind == UpdateNotice::Kind::Available) json["page"] = notice.page;
  return json;
}

LauncherUpdater::LauncherUpdater(std::shared_ptr<DownloadControl> downloads, LaunchedAs launched)
    : downloads_(std::move(downloads)), launched_(std::move(launched)) {}

UpdateNotice LauncherUpdater::notice(Services& services) {
  std::lock_guard lock(mutex_);
  // Set under the lock, so that two calls at once spawn one check. It is never reset, so a failed
  // check is not repeated in this run.
  if (!started_) {
    started_ = true;
    // The task keeps `this` and a reference to the services, so both must outlive it.
    services.tasks.spawn([this, &services] { check(services); });
  }
  // The first call normally returns None; a later result reaches the page through the event.
  return notice_;
}

void LauncherUpdater::check(Services& services) {
  wait_until_no_download();
  auto found = find_update(services.paths, launched_.program);
  if (!found) {
    diag::err("Launcher update: " + found.error());
    return;
  }
  publish(services, *found);
}

void LauncherUpdater::publish(Services& services, UpdateNotice notice) {
  {
    // Stored before the event goes out, so that a page asking again on the event already gets the
    // new notice.
    std::lock_guard lock(mutex_);
    notice_ = notice;
  }
  if (notice.kind != UpdateNotice::Kind::None) {
    services.events.emit("launcher-update", notice_json(notice));
  }
}

// Blocks its thread, looking once a second, so it belongs in the background task.
void LauncherUpdater::wait_until_no_download() const {
  while (downloads_->running()) std::this_thread::sleep_for(std::chrono::seconds(1));
}

Expected<void> LauncherUpdater::restart(Services& services) {
  {
    std::lock_guard lock(mutex_);
    // The lock ends with this block because hand_over may wait up to a minute for the new window,
    // and notice() must not be held up meanwhile.
    if (notice_.kind != UpdateNotice::Kind::Ready) return fail("No launcher update is ready");
  }
  if (downloads_->running()) return fail("A download is running");
  auto handed = hand_over(services.processes, launcher_files_of(launched_.program), launched_,
                          DROVANTA_VERSION);
  if (!handed) {
    diag::err(handed.error());
    std::lock_guard lock(mutex_);
    // A failed hand_over has removed the pending program, so Ready would no longer be true.
    notice_ = UpdateNotice{};
    return handed;
  }
  diag::out("Handed over to the new launcher; ending");
  // Ends at once, without destructors or exit handlers, so no background task is waited for. The
  // new launcher takes the name only after this process has ended.
  std::_Exit(0);
}

Expected<void> LauncherUpdater::open_page(Services& services) {
  std::string page;
  {
    std::lock_guard lock(mutex_);
    if (notice_.kind != UpdateNotice::Kind::Available || notice_.page.empty()) {
      return fail("No launcher download page is known");
    }
    page = notice_.page;
  }
  return open_url(services, page);
}

}  // namespace drovanta
