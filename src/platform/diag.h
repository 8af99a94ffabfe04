#pragma once

#include <functional>
#include <string_view>

// Diagnostic lines: one message per line, standard output for progress, standard error for
// failures. Writing never fails and never raises SIGPIPE, also when a stream is closed.
namespace drovanta::diag {

void out(std::string_view line);
void err(std::string_view line);

enum class Stream { Out, Err };

// While one lives, the lines of its thread are dropped: work in the background whose steps
// would repeat in the log every time logs one line of its own outcome instead.
class QuietThread {
 public:
  QuietThread();
  ~QuietThread();
  QuietThread(const QuietThread&) = delete;
  QuietThread& operator=(const QuietThread&) = delete;
};

// Tests observe the lines by installing a capture; while one is installed nothing is written
// to the real streams.
using Capture = std::function<void(Stream, std::string_view)>;
void set_capture(Capture capture);

}  // namespace drovanta::diag
