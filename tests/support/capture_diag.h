/*
 * Routes diagnostic lines into two lists, one per stream, through a callback that holds this
 * object's address until the destructor replaces it with null.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/diag.h"

namespace drovanta::testing {

// Collects diagnostic lines for the lifetime of the object.
class CaptureDiag {
 public:
  CaptureDiag() {
    diag::set_capture([this](diag::Stream stream, std::string_view line) {
      std::lock_guard guard(mutex_);
      (stream == diag::Stream::Out ? out_ : err_).emplace_back(line);
    });
  }
  ~CaptureDiag() { diag::set_capture(nullptr); }
  // A copy would not be the object the callback writes to.
  CaptureDiag(const CaptureDiag&) = delete;
  CaptureDiag& operator=(const CaptureDiag&) = delete;

  // Returns a copy made under the lock, so later lines cannot disturb the caller.
  std::vector<std::string> out() {
    std::lock_guard guard(mutex_);
    return out_;
  }
  std::vector<std::string> err() {
    std::lock_guard guard(mutex_);
    return err_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> out_;
  std::vector<std::string> err_;
};

}  // namespace drovanta::testing
