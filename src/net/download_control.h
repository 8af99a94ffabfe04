#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "common/expected.h"

namespace drovanta {

// The failure of a transfer, and so of its run, that the player asked for.
inline constexpr const char* kDownloadCancelled = "Download cancelled";

// The player's hold on the download runs of this launcher: pause, resume, cancel, the speed
// limit and "try now" during a wait for the server. One object serves every command; a run
// registers itself for its lifetime.
class DownloadControl {
 public:
  // Registration of one run; the run is active until this object goes away.
  class ActiveRun {
   public:
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;
    ~ActiveRun();
    // Requested when the player cancels the run.
    std::stop_token cancelled() const { return cancel_.get_token(); }

   private:
    friend class DownloadControl;
    explicit ActiveRun(DownloadControl& control) : control_(control) {}
    DownloadControl& control_;
    std::stop_source cancel_;
  };

  // Registers a run. A new run starts unpaused.
  std::unique_ptr<ActiveRun> begin_run();

  // Each fails with "No download is running" when no run is active.
  Expected<void> pause();
  Expected<void> resume();
  Expected<void> cancel();
  // Ends every wait before a retry at once.
  Expected<void> retry_now();

  bool paused() const;
  // Whether a run is registered now.
  bool running() const;
  // Requested when the runs are paused; a fresh token after every resume.
  std::stop_token pause_token() const;
  // Blocks while the runs are paused; false when `stop` was requested first.
  bool wait_while_paused(std::stop_token stop);

  // Bytes per second for all transfers together; 0 is no limit. Takes effect at once.
  void set_speed_limit(std::uint64_t bytes_per_second);
  std::uint64_t speed_limit() const;
  // Takes `bytes` from the shared allowance, waiting while it is overdrawn; false when `stop`
  // was requested first. The allowance holds at most a quarter second's worth, so a limit is
  // kept closely over any few seconds and a change is felt within one.
  bool take_allowance(std::size_t bytes, std::stop_token stop);

  // How often the player has asked to try now. A wait that read it ends at the next request,
  // also one made before the wait began.
  std::uint64_t retry_requests() const;
  // Waits `delay` before a retry, less when the player asks to try now (see retry_requests);
  // false when `stop` was requested first.
  bool wait_to_retry(std::uint64_t retry_requests, std::chrono::milliseconds delay,
                     std::stop_token stop);

 private:
  using Clock = std::chrono::steady_clock;
  void end_run(ActiveRun& run);
  // Lifts a pause: the next pause token is a fresh one. Called with the mutex held.
  void clear_pause();
  void refill(Clock::time_point now);

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<ActiveRun*> runs_;
  bool paused_ = false;
  std::stop_source pause_;
  std::uint64_t retry_requests_ = 0;
  std::uint64_t limit_ = 0;
  double allowance_ = 0;  // bytes; negative while overdrawn
  Clock::time_point refilled_ = Clock::now();
};

}  // namespace drovanta
