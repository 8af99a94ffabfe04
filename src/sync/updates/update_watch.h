#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "common/expected.h"
#include "common/json.h"
#include "platform/services.h"
#include "sync/updates/game_update_check.h"

namespace drovanta {

// The launcher's watch for updates of the installed game: checks on request, and then again
// every `interval` while no run is going, for the directory last asked about. A check never
// overlaps a run: a run that begins stops the check under way and waits for it, and no check
// begins while a run is going. The outcome of every check is logged in one line; a failure once
// until a check succeeds again (the player may simply be offline).
class UpdateWatch {
 public:
  // One check of a directory (check_game_update, given the app data folder and the source).
  using Check = std::function<Expected<GameUpdate>(
      Services& services, const std::string& install_dir, std::stop_token stop)>;

  UpdateWatch(Check check, std::chrono::seconds interval);
  ~UpdateWatch();
  UpdateWatch(const UpdateWatch&) = delete;
  UpdateWatch& operator=(const UpdateWatch&) = delete;

  // Checks the directory now, on the calling thread, and watches it from then on; the periodic
  // checks tell the page through the services' events. Fails while a run is going.
  Expected<GameUpdate> check_now(const std::string& install_dir, Services& services);

  // Held by a run for its whole length.
  class RunHold {
   public:
    explicit RunHold(UpdateWatch& watch);
    ~RunHold();
    RunHold(const RunHold&) = delete;
    RunHold& operator=(const RunHold&) = delete;

   private:
    UpdateWatch& watch_;
  };

 private:
  Expected<GameUpdate> run_check(Services& services, const std::string& install_dir);
  void watch_loop(std::stop_token stop);
  void check_in_background();

  Check check_;
  std::chrono::seconds interval_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int runs_ = 0;
  bool checking_ = false;
  std::stop_source check_stop_;
  bool failing_ = false;   // the last check failed and said so
  std::string last_line_;  // the last outcome logged
  std::string watched_dir_;
  Services* services_ = nullptr;  // those of the last request; they outlive the watch
  // What the page was last told of the watched directory: {files, bytes}.
  std::optional<std::pair<std::size_t, std::uint64_t>> reported_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

// The interval between checks: 30 minutes; under automation DROVANTA_UPDATE_CHECK_SECONDS (a
// whole number of seconds, 1 or more) when set.
std::chrono::seconds update_check_interval();

// The answer of check_for_update and the payload of update-available.
Json game_update_json(const GameUpdate& update);

}  // namespace drovanta
