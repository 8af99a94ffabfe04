#pragma once

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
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

// The route outlives the object in the server, and an answer may still be sending when a test
// ends: the state is shared with the route, and the destructor ends every answer under way
// before the test's own values (captured by a plan's before_piece) go away.
class RangeFile {
 public:
  RangeFile(TestHttpServer& server, const std::string& path, std::string name, std::string content,
            std::vector<Plan> plans)
      : state_(std::make_shared<State>()) {
    state_->content = std::move(content);
    state_->plans = std::move(plans);
    server.raw().Get(path,
                     [state = state_](const httplib::Request& request, httplib::Response& reply) {
                       answer(state, request, reply);
                     });
    entry_ = {std::move(name), server.url(path), md5_hex(state_->content), state_->content.size()};
  }

  ~RangeFile() {
    std::unique_lock lock(state_->mutex);
    state_->closing = true;
    state_->ended.wait(lock, [this] { return state_->answering == 0; });
  }

  RangeFile(const RangeFile&) = delete;
  RangeFile& operator=(const RangeFile&) = delete;

  const FileManifest& entry() const { return entry_; }
  std::uint64_t bytes_sent() const { return state_->sent.load(); }
  std::vector<SeenRequest> requests() {
    std::lock_guard guard(state_->mutex);
    return state_->seen;
  }

 private:
  struct State {
    std::string content;
    std::vector<Plan> plans;
    std::mutex mutex;
    std::condition_variable ended;
    bool closing = false;
    int answering = 0;  // bodies being sent
    std::vector<SeenRequest> seen;
    std::atomic<std::uint64_t> sent{0};
  };

  // Counts a body under way for as long as the server holds its provider.
  static std::shared_ptr<void> answering(const std::shared_ptr<State>& state) {
    ++state->answering;
    return std::shared_ptr<void>(nullptr, [state](void*) {
      std::lock_guard guard(state->mutex);
      --state->answering;
      state->ended.notify_all();
    });
  }

  static void answer(const std::shared_ptr<State>& state, const httplib::Request& request,
                     httplib::Response& reply) {
    Plan plan;
    std::shared_ptr<void> under_way;
    {
      std::lock_guard guard(state->mutex);
      if (state->closing) {
        reply.status = 503;
        return;
      }
      plan = state->plans[std::min(state->seen.size(), state->plans.size() - 1)];
      state->seen.push_back(
          {request.get_header_value("Range"), request.get_header_value("If-Range")});
      under_way = answering(state);
    }
    // This route answers ranges itself; the server library would otherwise slice the body again.
    const_cast<httplib::Request&>(request).ranges.clear();
    if (plan.status != 0) {
      reply.status = plan.status;
      if (!plan.retry_after.empty()) reply.set_header("Retry-After", plan.retry_after);
      return;
    }
    const std::string& content = state->content;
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
                                            std::to_string(content.size() - 1) + "/" +
                                            std::to_string(content.size()));
    }
    reply.set_content_provider(
        content.size() - start, "application/octet-stream",
        [state, under_way, start, cut = plan.cut_at, pace = plan.pace, before = plan.before_piece](
            std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (pace.count() > 0) std::this_thread::sleep_for(pace);
          const std::size_t at = start + offset;
          if (closing(*state)) return false;
          if (before) before(at);
          if (at >= cut || closing(*state)) return false;
          const std::size_t count = std::min({length, std::size_t{64 * 1024}, cut - at});
          state->sent += count;
          return sink.write(state->content.data() + at, count);
        });
  }

  static bool closing(State& state) {
    std::lock_guard guard(state.mutex);
    return state.closing;
  }

  std::shared_ptr<State> state_;
  FileManifest entry_;
};

}  // namespace drovanta::testing
