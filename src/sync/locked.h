#pragma once

#include <mutex>
#include <utility>

namespace drovanta {

// A value behind its own lock. Every access is one short critical section, so code that
// touches several Locked values never holds two locks at once.
template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  template <class Function>
  auto with(Function&& function) {
    std::lock_guard guard(mutex_);
    return std::forward<Function>(function)(value_);
  }

  T copy() const {
    std::lock_guard guard(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace drovanta
