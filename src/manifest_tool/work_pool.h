#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace drovanta {

// Workers that hash files: one per core, or as many as the MD5 engine has lanes when that is
// more, since files hashed at the same time share its lanes.
unsigned hashing_workers();

// Runs job(index) for every index below `count` on `workers` threads (at least one, at most
// `count`), each taking the next index when it is free. Meanwhile the calling thread runs
// `tick` about every `interval`, and once more after the last job. Returns when all are done.
void run_in_parallel(std::size_t count, unsigned workers,
                     const std::function<void(std::size_t)>& job,
                     std::chrono::milliseconds interval, const std::function<void()>& tick);

}  // namespace drovanta
