/*
 * Sends each line to the installed capture or, without one, to its standard stream. One mutex
 * covers both the choice and the delivery, so lines from different threads do not interleave here
 * and a capture is not replaced while it runs.
 */
#include "platform/diag.h"

#include <mutex>
#include <string>

#include "platform/standard_streams.h"

namespace drovanta::diag {
namespace {

std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

Capture& capture() {
  static Capture current;
  return current;
}

// A count rather than a flag, so nested QuietThread objects keep the thread quiet until the last
// is gone.
thread_local int quiet_depth = 0;

void emit(Stream stream, std::string_view line) {
  if (quiet_depth > 0) return;
  std::lock_guard guard(lock());
  if (capture()) {
    // Runs with the mutex held, so a capture must not log or call set_capture itself.
    capture()(stream, line);
    return;
  }
  std::string text(line);
  text.push_back('\n');
  write_standard_stream(stream == Stream::Err, text);
}

}  // namespace

void out(std::string_view line) {
  emit(Stream::Out, line);
}
void err(std::string_view line) {
  emit(Stream::Err, line);
}

QuietThread::QuietThread() {
  ++quiet_depth;
}
QuietThread::~QuietThread() {
  --quiet_depth;
}

void set_capture(Capture c) {
  std::lock_guard guard(lock());
  capture() = std::move(c);
}

}  // namespace drovanta::diag
