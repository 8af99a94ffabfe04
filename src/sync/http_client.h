#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace drovanta {

struct HttpHead {
  long status = 0;
  std::string content_type;                     // the Content-Type header, empty when absent
  std::optional<std::uint64_t> content_length;  // the Content-Length header, when valid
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
};

// What a callback answers: go on, or stop with an error.
using HttpStep = Expected<void>;

// How long a request may wait. A server that accepts a connection and then stays silent would
// otherwise hold a run (and its directory) for ever; a slow but moving transfer is never cut.
struct HttpTimeouts {
  std::chrono::milliseconds connect{30'000};
  // The request fails when no byte has arrived for this long (whole seconds).
  std::chrono::seconds stalled{60};
};

// One client, shared by the requests of one run (connection reuse). Follows at most 10
// redirects, over http and https only; no overall time-out.
class HttpClient {
 public:
  static Expected<std::shared_ptr<HttpClient>> create(HttpTimeouts timeouts = {});
  ~HttpClient();

  // Streams a plain GET. on_head runs once with the final response's head; on_piece runs for
  // every received piece of the body, in order. Returns an empty optional on success.
  // Safe to call from several threads at once.
  std::optional<HttpFailure> get(const std::string& url,
                                 const std::function<HttpStep(const HttpHead&)>& on_head,
                                 const std::function<HttpStep(std::string_view)>& on_piece,
                                 std::stop_token stop = {});

  // Sends a HEAD request, redirects followed as for get, and returns the final response's head.
  // Fails with the HTTP client's description when no response arrives. Safe from several threads.
  Expected<HttpHead> head(const std::string& url, std::stop_token stop = {});

 private:
  explicit HttpClient(HttpTimeouts timeouts);
  std::optional<HttpFailure> request(const std::string& url, bool head_only,
                                     const std::function<HttpStep(const HttpHead&)>& on_head,
                                     const std::function<HttpStep(std::string_view)>& on_piece,
                                     std::stop_token stop);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The standard reason phrase of a status code, or empty when it has none.
std::string_view reason_phrase(long status);

// The code and its reason phrase as logged and reported: "404 Not Found",
// "599 <unknown status code>".
std::string status_text(long status);

}  // namespace drovanta
