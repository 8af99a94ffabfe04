/*
 * Spreads numbered jobs over threads while the caller's thread reports progress. One mutex guards
 * both the next index and the count of running workers; the last worker to finish wakes the
 * caller.
 */
#include "manifest_tool/work_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "digest/multi_buffer_md5.h"

namespace drovanta {

unsigned hashing_workers() {
  // hardware_concurrency may return 0 when the count is unknown.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<unsigned>(cores, md5_lane_count(best_md5_path()));
}

void run_in_parallel(std::size_t count, unsigned workers,
                     const std::function<void(std::size_t)>& job,
                     std::chrono::milliseconds interval, const std::function<void()>& tick) {
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t next = 0;
  // Three jobs with 16 workers start 3 threads; no jobs still start one, which ends at once.
  std::size_t running = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(count, 1));

  auto work = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard guard(mutex);
        if (next == count) break;
        index = next++;
      }
      job(index);
    }
    std::lock_guard guard(mutex);
    if (--running == 0) finished.notify_all();
  };

  std::vector<std::thread> threads;
  threads.reserve(running);
  // `started` keeps the initial count, because early workers may lower `running` during this loop.
  for (std::size_t i = 0, started = running; i < started; ++i) threads.emplace_back(work);
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      if (finished.wait_for(lock, interval, [&] { return running == 0; })) break;
      // Released so that a slow tick does not keep workers from taking jobs.
      lock.unlock();
      if (tick) tick();
      lock.lock();
    }
  }
  for (auto& thread : threads) thread.join();
  if (tick) tick();
}

}  // namespace drovanta
