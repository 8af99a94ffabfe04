/*
 * Hashes pieces in order on a thread started by the constructor: push queues a piece, blocking
 * while kDepth wait, and the thread leaves each used buffer for spare to hand back.
 */
#include "digest/background_md5.h"

#include <utility>

namespace drovanta {

BackgroundMd5::BackgroundMd5(std::unique_ptr<Md5> md5)
    : md5_(std::move(md5)), thread_([this] { hash_until_closed(); }) {}

BackgroundMd5::~BackgroundMd5() {
  close();
}

void BackgroundMd5::push(std::string piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < kDepth; });
  waiting_.push_back(std::move(piece));
  changed_.notify_all();
}

std::string BackgroundMd5::spare() {
  std::lock_guard lock(mutex_);
  if (spares_.empty()) return {};
  std::string buffer = std::move(spares_.back());
  spares_.pop_back();
  return buffer;
}

Expected<Md5Digest> BackgroundMd5::finish() {
  // The join leaves md5_ to the calling thread alone.
  close();
  return md5_->finish();
}

void BackgroundMd5::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // A second close, as in the destructor after finish, finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

void BackgroundMd5::hash_until_closed() {
  for (;;) {
    std::string piece;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !waiting_.empty() || closed_; });
      // An empty queue here means closed_ is set, so pieces waiting at close are still hashed.
      if (waiting_.empty()) return;
      piece = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // Runs without the lock, so push and spare can go on meanwhile.
    md5_->update(piece);
    std::lock_guard lock(mutex_);
    if (spares_.size() < kDepth) spares_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

}  // namespace drovanta
