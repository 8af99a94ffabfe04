#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/expected.h"
#include "platform/md5.h"

namespace drovanta {

// Computes an MD5 on a thread of its own, so that hashing overlaps reading and writing. The
// pieces are handed over whole and their buffers come back for reuse.
class BackgroundMd5 {
 public:
  explicit BackgroundMd5(std::unique_ptr<Md5> md5);
  ~BackgroundMd5();
  BackgroundMd5(const BackgroundMd5&) = delete;
  BackgroundMd5& operator=(const BackgroundMd5&) = delete;

  // Waits while a few pieces are still to be hashed, so memory stays bounded.
  void push(std::string piece);
  // A buffer that was hashed already, to be filled again; empty when there is none.
  std::string spare();
  // The digest of every piece pushed; the object is spent afterwards.
  Expected<Md5Digest> finish();

 private:
  static constexpr std::size_t kDepth = 4;

  void close();
  void hash_until_closed();

  std::unique_ptr<Md5> md5_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  std::vector<std::string> spares_;
  bool closed_ = false;
  std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace drovanta
