#pragma once

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/md5.h"
#include "support/test_http_server.h"
#include "sync/file_manifest.h"

// A game file served the way a real file server serves it (a strong ETag, Range and If-Range),
// with the faults of a real network on request.
namespace drovanta::testing {

// Bytes that differ from offset to offset, so a piece in the wrong place shows in the digest.
inline std::string patterned(std::size_t size, char salt = 0) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + salt) % 251);
  return content;
}

// A file served with its ETag, answering Range/If-Range itself. Each request takes the next
// plan in turn (the last one repeats): where to cut the connection, whether to honour Range,
// which ETag the content has by then, or a status to answer instead.
struct Plan {
  std::size_t cut_at = std::string::npos;  // absolute offset after which the connection resets
  bool honours_range = true;
  std::string etag = "\"v1\"";
  int status = 0;  // other than 0: answer this status with no body
  std::string retry_after;
  std::chrono::milliseconds pace{0};  // a pause before each 64 KiB, for a slow line
  // Runs before each piece sent from the offset; it may wait, standing for a line that stops.
  std::function<void(std::size_t offset)> before_piece;
};

inline Plan cut_at(std::size_t offset) {
  Plan plan;
  plan.cut_at = offset;
  return plan;
}
inline Plan answer_status(int status, std::string retry_after = "") {
  Plan plan;
  plan.status = status;
  plan.retry_after = std::move(retry_after);
  return plan;
}
inline Plan ignoring_range() {
  Plan plan;
  plan.honours_range = false;
  return plan;
}
inline Plan with_etag(std::string etag) {
  Plan plan;
  plan.etag = std::move(etag);
  return plan;
}

struct SeenRequest {
  std::string range;
  std::string if_range;
};

class RangeFile {
 public:
  RangeFile(TestHttpServer& server, const std::string& path, std::string name, std::string content,
            std::vector<Plan> plans)
      : content_(std::move(content)), plans_(std::move(plans)) {
    server.raw().Get(path, [this](const httplib::Request& request, httplib::Response& reply) {
      answer(request, reply);
    });
    entry_ = {std::move(name), server.url(path), md5_hex(content_), content_.size()};
  }

  const FileManifest& entry() const { return entry_; }
  std::uint64_t bytes_sent() const { return sent_.load(); }
  std::vector<SeenRequest> requests() {
    std::lock_guard guard(mutex_);
    return seen_;
  }

 private:
  void answer(const httplib::Request& request, httplib::Response& reply) {
    Plan plan;
    {
      std::lock_guard guard(mutex_);
      plan = plans_[std::min(seen_.size(), plans_.size() - 1)];
      seen_.push_back({request.get_header_value("Range"), request.get_header_value("If-Range")});
    }
    // This route answers ranges itself; the server library would otherwise slice the body again.
    const_cast<httplib::Request&>(request).ranges.clear();
    if (plan.status != 0) {
      reply.status = plan.status;
      if (!plan.retry_after.empty()) reply.set_header("Retry-After", plan.retry_after);
      return;
    }
    std::size_t start = 0;
    const std::string range = request.get_header_value("Range");
    const bool validator_holds = request.get_header_value("If-Range") == plan.etag;
    if (plan.honours_range && validator_holds && range.starts_with("bytes=")) {
      std::from_chars(range.data() + 6, range.data() + range.size(), start);
    }
    reply.set_header("ETag", plan.etag);
    if (start > 0) {
      reply.status = 206;
      reply.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                            std::to_string(content_.size() - 1) + "/" +
                                            std::to_string(content_.size()));
    }
    reply.set_content_provider(
        content_.size() - start, "application/octet-stream",
        [this, start, cut = plan.cut_at, pace = plan.pace, before = plan.before_piece](
            std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (pace.count() > 0) std::this_thread::sleep_for(pace);
          const std::size_t at = start + offset;
          if (before) before(at);
          if (at >= cut) return false;
          const std::size_t count = std::min({length, std::size_t{64 * 1024}, cut - at});
          sent_ += count;
          return sink.write(content_.data() + at, count);
        });
  }

  std::string content_;
  std::vector<Plan> plans_;
  FileManifest entry_;
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::atomic<std::uint64_t> sent_{0};
};

}  // namespace drovanta::testing
