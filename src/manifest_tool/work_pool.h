#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace drovanta {

// One worker per processor core (at least one): hashing is bound by the disk and the digest,
// and the cores share the work.
unsigned core_count();

// Runs job(index) for every index below `count` on `workers` threads (at least one, at most
// `count`), each taking the next index when it is free. Meanwhile the calling thread runs
// `tick` about every `interval`, and once more after the last job. Returns when all are done.
void run_in_parallel(std::size_t count, unsigned workers,
                     const std::function<void(std::size_t)>& job,
                     std::chrono::milliseconds interval, const std::function<void()>& tick);

}  // namespace drovanta
