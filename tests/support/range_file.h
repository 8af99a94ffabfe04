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

#include "published/file_manifest.h"
#include "support/md5.h"
#include "support/test_http_server.h"

// A game file served the way a real file server serves it (a strong ETag, Range and If-Range),
// with the faults of a real network on request.
namespace drovanta::testing {

// Bytes that differ from offset to offset, so a piece in the wrong place shows in the digest.
inline std::string patterned(std::size_t size, char salt = 0) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + salt) % 251);
  return content;
}

// A file served with its ETag, answering Range (one range or several) and If-Range itself. Each
// request takes the next plan in turn (the last one repeats): where to cut the connection, whether
// to honour Range, which ETag the content has by then, or a status to answer instead.
struct Plan {
  std::size_t cut_at = std::string::npos;  // absolute offset after which the connection resets
  bool honours_range = true;
  bool first_range_only = false;  // of several ranges asked for, answers the first alone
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
inline Plan first_range_only() {
  Plan plan;
  plan.first_range_only = true;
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
    // Without If-Range a Range applies as it is; with one, only while the content is the same.
    const std::string if_range = request.get_header_value("If-Range");
    const bool validator_holds = if_range.empty() || if_range == plan.etag;
    auto ranges = plan.honours_range && validator_holds
                      ? parse_ranges(request.get_header_value("Range"), state->content.size())
                      : std::vector<std::pair<std::size_t, std::size_t>>{};
    if (ranges.size() > 1 && plan.first_range_only) ranges.resize(1);
    reply.set_header("ETag", plan.etag);
    // The bytes of the body: a stretch of the content, or a multipart text of several.
    auto body = std::make_shared<std::string>();
    std::size_t start = 0;
    std::size_t body_length = state->content.size();
    std::string content_type = "application/octet-stream";
    if (ranges.size() == 1) {
      start = ranges[0].first;
      body_length = ranges[0].second - start + 1;
      reply.status = 206;
      reply.set_header("Content-Range", content_range(ranges[0], state->content.size()));
    } else if (ranges.size() > 1) {
      const std::string boundary = "RANGE_FILE_BOUNDARY";
      for (const auto& range : ranges) {
        *body += "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n" +
                 "Content-Range: " + content_range(range, state->content.size()) + "\r\n\r\n" +
                 state->content.substr(range.first, range.second - range.first + 1);
      }
      *body += "\r\n--" + boundary + "--\r\n";
      body_length = body->size();
      reply.status = 206;
      content_type = "multipart/byteranges; boundary=" + boundary;
    }
    const char* bytes = body->empty() ? state->content.data() + start : body->data();
    reply.set_content_provider(
        body_length, content_type,
        [state, under_way, body, bytes, start, cut = plan.cut_at, pace = plan.pace,
         before = plan.before_piece](std::size_t offset, std::size_t length,
                                     httplib::DataSink& sink) {
          if (pace.count() > 0) std::this_thread::sleep_for(pace);
          const std::size_t at = start + offset;
          if (closing(*state)) return false;
          if (before) before(at);
          if (at >= cut || closing(*state)) return false;
          const std::size_t count = std::min({length, std::size_t{64 * 1024}, cut - at});
          state->sent += count;
          return sink.write(bytes + offset, count);
        });
  }

  // "bytes=a-b,c-,..." within a file of `size` bytes; empty when absent or not understood.
  static std::vector<std::pair<std::size_t, std::size_t>> parse_ranges(const std::string& header,
                                                                       std::size_t size) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (!header.starts_with("bytes=")) return ranges;
    const char* at = header.data() + 6;
    const char* end = header.data() + header.size();
    while (at < end) {
      std::size_t first = 0;
      std::size_t last = size - 1;
      auto parsed = std::from_chars(at, end, first);
      if (parsed.ec != std::errc() || parsed.ptr == end || *parsed.ptr != '-') return {};
      at = parsed.ptr + 1;
      if (at < end && *at != ',') {
        parsed = std::from_chars(at, end, last);
        if (parsed.ec != std::errc()) return {};
        at = parsed.ptr;
      }
      if (first > last || last >= size) return {};
      ranges.emplace_back(first, last);
      if (at < end && *at++ != ',') return {};
    }
    return ranges;
  }

  static std::string content_range(std::pair<std::size_t, std::size_t> range, std::size_t size) {
    return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.second) + "/" +
           std::to_string(size);
  }

  static bool closing(State& state) {
    std::lock_guard guard(state.mutex);
    return state.closing;
  }

  std::shared_ptr<State> state_;
  FileManifest entry_;
};

}  // namespace drovanta::testing
