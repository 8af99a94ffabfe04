/*
 * Hashes a list of files on runtime tasks before callers ask for the results. Each task claims an
 * index under the mutex, hashes that file with the mutex released and stores the outcome, error or
 * digest. take() claims an untouched index itself or waits for whoever holds it.
 */
#include "digest/digests_ahead.h"

#include <algorithm>

#include "digest/file_md5.h"
#include "digest/multi_buffer_md5.h"

namespace drovanta {

DigestsAhead::DigestsAhead(TaskRuntime& tasks, std::vector<std::filesystem::path> paths,
                           std::size_t streams)
    : paths_(std::move(paths)), digests_(paths_.size()), claimed_(paths_.size(), false) {
  // Capped by the number of files: 16 streams for 3 paths start 3 tasks, and an empty list starts
  // none.
  streams = std::min(std::max<std::size_t>(streams, 1), paths_.size());
  for (std::size_t i = 0; i < streams; ++i) {
    {
      // Counted before the spawn, because the task may finish before spawn returns and it lowers
      // the count itself.
      std::lock_guard lock(mutex_);
      ++streams_running_;
    }
    try {
      tasks.spawn([this] { hash_in_turn(); });
    } catch (...) {
      // Fewer streams then; a check hashes a file no stream has taken itself.
      std::lock_guard lock(mutex_);
      --streams_running_;
      break;
    }
  }
}

DigestsAhead::~DigestsAhead() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  changed_.wait(lock, [this] { return streams_running_ == 0; });
}

std::optional<std::size_t> DigestsAhead::claim_next() {
  while (next_ < paths_.size() && claimed_[next_]) ++next_;
  if (stopping_ || next_ == paths_.size()) return std::nullopt;
  claimed_[next_] = true;
  return next_++;
}

void DigestsAhead::hash(std::size_t index) {
  auto digest = file_md5(paths_[index]);
  {
    std::lock_guard lock(mutex_);
    digests_[index].emplace(std::move(digest));
  }
  changed_.notify_all();
}

void DigestsAhead::hash_in_turn() {
  for (;;) {
    std::optional<std::size_t> index;
    {
      std::lock_guard lock(mutex_);
      index = claim_next();
    }
    if (!index) break;
    hash(*index);
  }
  {
    std::lock_guard lock(mutex_);
    --streams_running_;
  }
  changed_.notify_all();
}

Expected<std::string> DigestsAhead::take(std::size_t index) {
  std::unique_lock lock(mutex_);
  if (!claimed_[index]) {
    // Marked before the mutex is released, or a stream could claim the same file and hash it a
    // second time.
    claimed_[index] = true;
    lock.unlock();
    hash(index);
    lock.lock();
  }
  changed_.wait(lock, [&] { return digests_[index].has_value(); });
  // Returns a copy and leaves the slot filled, so the same index can be taken again.
  return *digests_[index];
}

std::size_t DigestsAhead::default_streams(std::size_t batch_size) {
  return std::max(batch_size, md5_lane_count(MultiBufferMd5::shared().path()));
}

}  // namespace drovanta
