#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "net/http_status.h"

namespace drovanta {

// A Content-Range header of a 206 answer: "bytes first-last/complete" (complete may be "*").
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> complete;
};

struct HttpHead {
  long status = 0;
  std::string content_type;                         // the Content-Type header, empty when absent
  std::optional<std::uint64_t> content_length;      // the Content-Length header, when valid
  std::string etag;                                 // the ETag header as sent, empty when absent
  std::string last_modified;                        // the Last-Modified header, empty when absent
  std::optional<ContentRange> content_range;        // when present and well formed
  std::optional<std::chrono::seconds> retry_after;  // Retry-After, either form, when present
};

// Where a streamed GET ended when it did not succeed.
enum class HttpFailureKind {
  Request,    // no response head: bad URL, resolution, connection, TLS, redirect limit
  Body,       // the body broke off after the head (reset, short body)
  Callback,   // a callback asked to stop with its own error
  Cancelled,  // the stop token was triggered at a network wait
};

struct HttpFailure {
  HttpFailureKind kind;
  std::string message;  // the HTTP client's own description, or the callback's error
  // A failure of the network that may pass on its own: no connection, a reset, a stall, a
  // resolution failure, a body shorter than announced. Never set for a callback's error.
  bool transient = false;
};

// What a callback answers: go on, or stop with an error.
using HttpStep = Expected<void>;

// How long a request may wait. A server that accepts a connection and then stays silent would
// otherwise hold a run (and its directory) for ever; a slow but moving transfer is never cut.
struct HttpTimeouts {
  std::chrono::milliseconds connect{30'000};
  // The request fails when no byte has arrived for this long (whole seconds).
  std::chrono::seconds stalled{60};
  // When set, a request fails after this long in all, with "no answer within N s": for checks,
  // never for transfers, which may take as long as they move.
  std::chrono::seconds whole{0};
};

// One client, shared by the requests of one run (connection reuse). Follows at most 10
// redirects, over http and https only; no overall time-out.
class HttpClient {
 public:
  static Expected<std::shared_ptr<HttpClient>> create(HttpTimeouts timeouts = {});
  ~HttpClient();

  // Streams a GET, with the extra request header lines given ("Range: bytes=10-"). on_head runs
  // once with the final response's head; on_piece runs for every received piece of the body, in
  // order. Returns an empty optional on success. Safe to call from several threads at once.
  std::optional<HttpFailure> get(const std::string& url,
                                 const std::function<HttpStep(const HttpHead&)>& on_head,
                                 const std::function<HttpStep(std::string_view)>& on_piece,
                                 std::stop_token stop = {},
                                 const std::vector<std::string>& headers = {});

  // Sends a HEAD request, redirects followed as for get, and returns the final response's head.
  // Fails with the HTTP client's description when no response arrives. Safe from several threads.
  Expected<HttpHead> head(const std::string& url, std::stop_token stop = {});

 private:
  explicit HttpClient(HttpTimeouts timeouts);
  std::optional<HttpFailure> request(const std::string& url, bool head_only,
                                     const std::function<HttpStep(const HttpHead&)>& on_head,
                                     const std::function<HttpStep(std::string_view)>& on_piece,
                                     std::stop_token stop, const std::vector<std::string>& headers);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A small document fetched whole (a signature, a release document).
struct SmallBody {
  std::string bytes;                   // the body, when nothing below is set
  std::optional<long> refused_status;  // the server answered outside 2xx; its body is not read
  std::optional<std::chrono::seconds> retry_after;  // the refusal's Retry-After
  bool too_large = false;                           // the body went past the limit
  std::optional<HttpFailure> failure;               // the request or the body failed otherwise
};

// GETs the URL and keeps its body, refusing one larger than `max_bytes`.
SmallBody get_small(HttpClient& client, const std::string& url, std::size_t max_bytes,
                    std::stop_token stop = {});

// Reads a Content-Range value; nullopt when it is not "bytes first-last/complete" with
// first <= last (< complete).
std::optional<ContentRange> parse_content_range(std::string_view value);

}  // namespace drovanta
