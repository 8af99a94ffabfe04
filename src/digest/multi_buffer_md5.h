#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/expected.h"
#include "platform/md5.h"

namespace drovanta {

// How MD5 is computed: one stream at a time by the platform's own routine, or several
// independent streams side by side in the 32-bit lanes of one SIMD register.
enum class Md5Path { Single, Avx2, Avx512 };

// Streams hashed at once on a path: 1, 8 or 16.
std::size_t md5_lane_count(Md5Path path);
// Whether this processor (and its operating system) can run the path.
bool md5_path_supported(Md5Path path);
// The widest path this processor supports.
Md5Path best_md5_path();
const char* md5_path_name(Md5Path path);

// Hashes every input, up to a register's worth at a time in lanes, in the calling thread.
// A lane whose input ends takes the next input while the others go on.
std::vector<Md5Digest> md5_in_lanes(std::span<const std::string_view> inputs, Md5Path path);

// Reads up to `size` bytes into the buffer; 0 at the end of the stream.
using StreamReader = std::function<Expected<std::size_t>(char* buffer, std::size_t size)>;

// Gathers the streams that threads hash at the same time into the lanes of one register. Each
// caller reads its own stream into two fixed buffers of its own (one is hashed while the other
// is filled) and hands full buffers over; one hashing thread of the engine runs every stream
// handed over in lanes side by side. So a batch of files checked by several threads costs about
// what the longest of them costs alone. While fewer than `lanes_from_streams` streams are open,
// each caller hashes its buffers itself, one stream per core being faster than a few lanes. On
// the Single path the caller hashes its stream itself with the platform's routine.
class MultiBufferMd5 {
 public:
  // Two streams per core: from there one core's lanes keep up with every core hashing a stream
  // of its own (one lane runs at about half the speed of the plain routine), and the other
  // cores are left to read.
  static std::size_t default_lanes_from_streams();

  explicit MultiBufferMd5(Md5Path path = best_md5_path(),
                          std::size_t lanes_from_streams = default_lanes_from_streams());
  ~MultiBufferMd5();
  MultiBufferMd5(const MultiBufferMd5&) = delete;
  MultiBufferMd5& operator=(const MultiBufferMd5&) = delete;

  // The digest of the whole stream, or the reader's error. Safe to call from many threads.
  Expected<Md5Digest> digest(const StreamReader& read);

  Md5Path path() const { return path_; }

  // The engine of the process, on the widest path the processor supports.
  static MultiBufferMd5& shared();

  struct Chunk;

 private:
  Expected<Md5Digest> digest_in_lanes(const StreamReader& read);
  void submit(Chunk& chunk);
  void wait_until_hashed(Chunk& chunk);
  void hash_until_stopped();

  const Md5Path path_;
  const std::size_t lanes_from_streams_;
  std::atomic<std::size_t> open_streams_{0};
  std::mutex mutex_;
  std::condition_variable work_arrived_;
  std::condition_variable chunk_hashed_;
  std::deque<Chunk*> waiting_;  // handed over, not yet in a lane
  bool stopping_ = false;
  std::thread hasher_;
};

}  // namespace drovanta
