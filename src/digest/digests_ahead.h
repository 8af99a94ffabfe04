#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "platform/services.h"

namespace drovanta {

// Hashes the files of a check phase ahead of the checks that report them. A fixed number of
// streams go through the files in order, so the hashing engine's lanes stay full while a batch
// of checks waits for its last large files; each check then takes its file's digest. The checks,
// their batches and their events stay as they are.
class DigestsAhead {
 public:
  // `streams` files are hashed at once, on tasks of the runtime.
  DigestsAhead(TaskRuntime& tasks, std::vector<std::filesystem::path> paths, std::size_t streams);
  // Takes no new file and waits for the files under way.
  ~DigestsAhead();
  DigestsAhead(const DigestsAhead&) = delete;
  DigestsAhead& operator=(const DigestsAhead&) = delete;

  // The digest of file `index` as file_md5 gives it (32 lower-case hex digits or the system's
  // error), once it is ready; a file no stream has taken yet is hashed here.
  Expected<std::string> take(std::size_t index);

  // Enough streams to fill the lanes of this processor's engine, and at least one batch.
  static std::size_t default_streams(std::size_t batch_size);

 private:
  void hash_in_turn();
  // The first file no one has taken, marked taken; nothing once stopping or through the list.
  // Called with the mutex held.
  std::optional<std::size_t> claim_next();
  void hash(std::size_t index);

  const std::vector<std::filesystem::path> paths_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<Expected<std::string>>> digests_;
  std::vector<bool> claimed_;  // by a stream or by the check that could not wait
  std::size_t next_ = 0;
  std::size_t streams_running_ = 0;
  bool stopping_ = false;
};

}  // namespace drovanta
