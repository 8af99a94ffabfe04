/*
 * Collects events as JSON text in one shared string under the mutex. The first event after a
 * delivery schedules the next one, and later events only append until it runs.
 */
#include "host/batching_event_sink.h"

namespace drovanta {

void BatchingEventSink::emit(const std::string& event, Json payload) {
  Json item = Json::array({event, std::move(payload)});
  // Bytes that are not UTF-8 are replaced rather than thrown on.
  std::string text = item.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::chrono::milliseconds delay{0};
  {
    std::lock_guard guard(mutex_);
    if (!pending_.empty()) pending_.push_back(',');
    pending_ += text;
    if (scheduled_) return;
    scheduled_ = true;
    const auto since_last = clock_() - last_delivery_;
    if (since_last < kFrameInterval) {
      delay = std::chrono::ceil<std::chrono::milliseconds>(kFrameInterval - since_last);
    }
  }
  // Called after the lock is released, because a schedule that ran deliver_pending() directly
  // would otherwise lock the same mutex twice.
  schedule_(delay);
}

void BatchingEventSink::deliver_pending() {
  std::string batch;
  {
    std::lock_guard guard(mutex_);
    batch.swap(pending_);
    scheduled_ = false;
    if (batch.empty()) return;
    last_delivery_ = clock_();
  }
  deliver_("[" + batch + "]");
}

}  // namespace drovanta
