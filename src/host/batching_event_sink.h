#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "platform/services.h"

namespace drovanta {

// Queues events from any thread and hands them to the page on the UI thread, in order, many per
// delivery: at most one delivery per frame interval, so a flood of progress events cannot flood
// the web view.
class BatchingEventSink : public EventSink {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Asks for deliver_pending() on the UI thread once the delay has passed.
  using Schedule = std::function<void(std::chrono::milliseconds delay)>;
  // Takes one batch: a JSON array of [name, payload] pairs in the order they were emitted.
  using Deliver = std::function<void(const std::string& batch)>;

  static constexpr std::chrono::milliseconds kFrameInterval{16};

  BatchingEventSink(Schedule schedule, Deliver deliver,
                    Clock clock = &std::chrono::steady_clock::now)
      : schedule_(std::move(schedule)), deliver_(std::move(deliver)), clock_(std::move(clock)) {}

  void emit(const std::string& event, Json payload) override;
  // Delivers what is queued now instead of at the next frame. Called on the UI thread.
  void deliver_pending();

 private:
  Schedule schedule_;
  Deliver deliver_;
  Clock clock_;
  std::mutex mutex_;
  std::string pending_;  // comma-separated [name, payload] items
  bool scheduled_ = false;
  std::chrono::steady_clock::time_point last_delivery_{};
};

}  // namespace drovanta
