/*
 * Keeps the shared state through which a player steers the active downloads, under one mutex and
 * one condition variable. A run registers through begin_run and leaves through the ActiveRun
 * destructor; the commands act on the registered runs or fail when there are none. Transfer
 * threads block here for a resume, a retry or speed allowance. The speed limit is a token bucket
 * shared by the callers of take_allowance, and it may go into debt.
 */
#include "net/download_control.h"

#include <algorithm>

namespace drovanta {
namespace {

constexpr double kBurstSeconds = 0.25;
// A wait re-reads the limit this often, so a changed or lifted limit is felt within a second.
constexpr auto kLimitRecheck = std::chrono::milliseconds(200);

Failure no_run() {
  return fail("No download is running");
}

}  // namespace

DownloadControl::ActiveRun::~ActiveRun() {
  control_.end_run(*this);
}

std::unique_ptr<DownloadControl::ActiveRun> DownloadControl::begin_run() {
  std::unique_ptr<ActiveRun> run(new ActiveRun(*this));
  std::lock_guard guard(mutex_);
  runs_.push_back(run.get());
  return run;
}

void DownloadControl::end_run(ActiveRun& run) {
  {
    std::lock_guard guard(mutex_);
    std::erase(runs_, &run);
    // The next run starts unpaused.
    if (runs_.empty()) clear_pause();
  }
  changed_.notify_all();
}

void DownloadControl::clear_pause() {
  if (!paused_) return;
  paused_ = false;
  // A stop source cannot be reset, so a new one takes its place. Tokens handed out before stay
  // requested, so a holder must fetch pause_token again after a resume.
  pause_ = std::stop_source{};
}

Expected<void> DownloadControl::pause() {
  std::lock_guard guard(mutex_);
  if (runs_.empty()) return no_run();
  if (!paused_) {
    paused_ = true;
    pause_.request_stop();
  }
  return {};
}

Expected<void> DownloadControl::resume() {
  {
    std::lock_guard guard(mutex_);
    if (runs_.empty()) return no_run();
    clear_pause();
  }
  changed_.notify_all();
  return {};
}

Expected<void> DownloadControl::cancel() {
  {
    std::lock_guard guard(mutex_);
    if (runs_.empty()) return no_run();
    for (ActiveRun* run : runs_) run->cancel_.request_stop();
  }
  changed_.notify_all();
  return {};
}

Expected<void> DownloadControl::retry_now() {
  {
    std::lock_guard guard(mutex_);
    if (runs_.empty()) return no_run();
    ++retry_requests_;
  }
  changed_.notify_all();
  return {};
}

std::uint64_t DownloadControl::retry_requests() const {
  std::lock_guard guard(mutex_);
  return retry_requests_;
}

bool DownloadControl::wait_to_retry(std::uint64_t retry_requests, std::chrono::milliseconds delay,
                                    std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // Comparing with the count read earlier also catches a request made before this wait: read 3,
  // now 4, and it ends at once.
  changed_.wait_for(lock, stop, delay, [&] { return retry_requests_ != retry_requests; });
  return !stop.stop_requested();
}

bool DownloadControl::running() const {
  std::lock_guard lock(mutex_);
  return !runs_.empty();
}

bool DownloadControl::paused() const {
  std::lock_guard guard(mutex_);
  return paused_;
}

std::stop_token DownloadControl::pause_token() const {
  std::lock_guard guard(mutex_);
  return pause_.get_token();
}

bool DownloadControl::wait_while_paused(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // The result is the predicate's last value, so false means a stop came while still paused.
  return changed_.wait(lock, stop, [this] { return !paused_; });
}

void DownloadControl::set_speed_limit(std::uint64_t bytes_per_second) {
  {
    std::lock_guard guard(mutex_);
    limit_ = bytes_per_second;
    allowance_ = std::min(allowance_, static_cast<double>(limit_) * kBurstSeconds);
    // Restarting the clock keeps time under the old limit from being credited at the new rate.
    refilled_ = Clock::now();
  }
  changed_.notify_all();
}

std::uint64_t DownloadControl::speed_limit() const {
  std::lock_guard guard(mutex_);
  return limit_;
}

void DownloadControl::refill(Clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - refilled_).count();
  refilled_ = now;
  const auto rate = static_cast<double>(limit_);
  allowance_ = std::min(allowance_ + rate * elapsed, rate * kBurstSeconds);
}

bool DownloadControl::take_allowance(std::size_t bytes, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (limit_ == 0) return !stop.stop_requested();
  refill(Clock::now());
  allowance_ -= static_cast<double>(bytes);
  // The bytes have arrived already; the taker waits until the shared allowance is no longer
  // overdrawn, which holds back its next read and so the sender.
  while (!stop.stop_requested()) {
    if (limit_ == 0) return true;
    refill(Clock::now());
    if (allowance_ >= 0) return true;
    // At a limit of 1,000,000 with 250,000 saved, taking 550,000 leaves -300,000: a wait of 0.3 s,
    // cut to 200 ms and then worked out again.
    const double wait_seconds = -allowance_ / static_cast<double>(limit_);
    const auto wait = std::min<Clock::duration>(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait_seconds)),
        kLimitRecheck);
    // The predicate is constantly false, so a notify does not end this wait; time or a stop does.
    // The mutex is free meanwhile, so other transfers can add to the debt.
    changed_.wait_for(lock, stop, wait, [] { return false; });
  }
  return false;
}

}  // namespace drovanta
