/*
 * Checks an installed game for updates on request and from one background thread, and keeps those
 * checks apart from runs. Both kinds go through run_check, which admits one check at a time and
 * calls check_ with mutex_ released, so that a starting run can take the lock and stop it.
 * check_now sets the directory and services that the thread reads later. reported_ remembers the
 * last result told, and the thread emits an event only when its own result differs.
 */
#include "sync/updates/update_watch.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "common/automation.h"
#include "net/download_control.h"
#include "platform/diag.h"

namespace drovanta {
namespace {

constexpr std::chrono::minutes kDefaultInterval{30};

std::string outcome_line(const std::string& install_dir, const GameUpdate& update) {
  if (!update.recorded) {
    return fmt::format(
        "Update check for '{}': no record of a verified installation there yet; a full scan "
        "makes one",
        install_dir);
  }
  if (update.entries.empty()) {
    return fmt::format("Update check for '{}': the game files are up to date", install_dir);
  }
  return fmt::format("Update check for '{}': {} file(s) to update, {:.2f} MB", install_dir,
                     update.entries.size(), static_cast<double>(update.bytes) / (1024.0 * 1024.0));
}

}  // namespace

UpdateWatch::UpdateWatch(Check check, std::chrono::seconds interval)
    : check_(std::move(check)), interval_(interval) {}

// A check under way is stopped through its own source, since the thread's token ends the wait
// between checks but is not handed to check_.
UpdateWatch::~UpdateWatch() {
  {
    std::lock_guard lock(mutex_);
    check_stop_.request_stop();
  }
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

UpdateWatch::RunHold::RunHold(UpdateWatch& watch) : watch_(watch) {
  std::unique_lock lock(watch_.mutex_);
  ++watch_.runs_;
  // runs_ is raised before the wait, which releases mutex_, so no new check can start while the
  // old one winds down.
  watch_.check_stop_.request_stop();
  watch_.changed_.wait(lock, [this] { return !watch_.checking_; });
}

UpdateWatch::RunHold::~RunHold() {
  std::lock_guard lock(watch_.mutex_);
  --watch_.runs_;
  watch_.changed_.notify_all();
}

Expected<GameUpdate> UpdateWatch::check_now(const std::string& install_dir, Services& services) {
  {
    std::lock_guard lock(mutex_);
    // Counts told for another directory say nothing about this one, even when they are equal.
    if (watched_dir_ != install_dir) reported_.reset();
    watched_dir_ = install_dir;
    services_ = &services;
    if (!thread_.joinable()) {
      thread_ = std::jthread([this](std::stop_token stop) { watch_loop(stop); });
    }
  }
  auto update = run_check(services, install_dir);
  if (update) {
    std::lock_guard lock(mutex_);
    // The lock was free during the check, so another request may have changed the directory; its
    // counts must not be mixed with these.
    if (watched_dir_ == install_dir) reported_.emplace(update->entries.size(), update->bytes);
  }
  return update;
}

Expected<GameUpdate> UpdateWatch::run_check(Services& services, const std::string& install_dir) {
  std::stop_token stop;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !checking_; });
    // Tested after the wait, because a run may have begun during it.
    if (runs_ > 0) {
      return fail("A download is running; the game files are checked for updates after it");
    }
    checking_ = true;
    // A stop source cannot be reset once stopped, so each check gets a new one.
    check_stop_ = std::stop_source();
    stop = check_stop_.get_token();
  }
  auto update = check_(services, install_dir, stop);
  std::lock_guard lock(mutex_);
  checking_ = false;
  changed_.notify_all();
  if (update) {
    std::string line = outcome_line(install_dir, *update);
    if (line != last_line_) diag::out(line);
    last_line_ = std::move(line);
    failing_ = false;
  } else if (!stop.stop_requested()) {
    if (!failing_) diag::err("Update check failed: " + update.error());
    failing_ = true;
    // Cleared so that the first success after a failure is logged even when its line is the old
    // one.
    last_line_.clear();
  }
  return update;
}

void UpdateWatch::watch_loop(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The predicate is never true, so notifications for checks and runs do not cut the interval
      // short; only a stop does.
      changed_.wait_for(lock, stop, interval_, [] { return false; });
    }
    if (stop.stop_requested()) return;
    check_in_background();
  }
}

void UpdateWatch::check_in_background() {
  std::string install_dir;
  Services* services = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (runs_ > 0 || services_ == nullptr) return;
    install_dir = watched_dir_;
    services = services_;
  }
  auto update = run_check(*services, install_dir);
  if (!update) return;
  const std::pair<std::size_t, std::uint64_t> found{update->entries.size(), update->bytes};
  {
    std::lock_guard lock(mutex_);
    if (watched_dir_ != install_dir || reported_ == found) return;
    reported_ = found;
  }
  Json payload = game_update_json(*update);
  payload.erase("manifest");
  payload["installDir"] = install_dir;
  services->events.emit("update-available", std::move(payload));
}

std::chrono::seconds update_check_interval() {
  if (!automation_enabled()) return kDefaultInterval;
  const char* text = std::getenv("DROVANTA_UPDATE_CHECK_SECONDS");
  if (text == nullptr) return kDefaultInterval;
  const std::string_view value(text);
  long long seconds = 0;
  // The whole text must be a number: "90" gives 90 seconds, while "90s" and "0" give the default.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (error != std::errc() || end != value.data() + value.size() || seconds < 1) {
    return kDefaultInterval;
  }
  return std::chrono::seconds(seconds);
}

Json game_update_json(const GameUpdate& update) {
  return Json{{"files", update.entries.size()},
              {"bytes", update.bytes},
              {"manifest", manifest_to_json(update.entries)}};
}

}  // namespace drovanta
