/*
 * Runs HTTP requests over libcurl and turns each into one response head, a stream of body pieces
 * and at most one HttpFailure. Both get and head go through request, which sets up an easy handle
 * inside its own multi handle and lets run_to_end drive it. Meanwhile curl's callbacks feed a
 * CurlTransfer, which collects header lines, delivers the final head and gathers body bytes. A
 * callback can only tell curl to stop, so the reason is kept in the CurlTransfer and request reads
 * it once the run is over. Requests of one client share connections, DNS results and TLS sessions
 * under the client's own locks.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "common/ascii_text.h"
#include "net/http_proxy.h"
#include "net/retry_policy.h"

namespace drovanta {
namespace {

constexpr long kMaxRedirects = 10;
// Serves both as the buffer size asked of curl and as the amount of gathered body that forces a
// flush.
constexpr std::size_t kReceiveBufferBytes = 256 * 1024;
constexpr int kPollMilliseconds = 1000;

// The result is static, so a failed initialisation is reported to every later caller and not tried
// again. Threads that arrive during the first call wait in call_once until the result is set.
Expected<void> init_curl_once() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_ALL); });
  if (result != CURLE_OK) return fail(curl_easy_strerror(result));
  return {};
}

std::string_view trim_header_space(std::string_view text) {
  // CR and LF count as space because curl passes header lines with their line ending; the blank
  // line that ends a header block thus trims to nothing.
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A Content-Length value: decimal digits only.
std::optional<std::uint64_t> parse_length(std::string_view text) {
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  // For an unsigned type from_chars takes no sign and stops at the first other character, so "12x"
  // leaves end short of the text. A number beyond 64 bits sets error instead of wrapping.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

// The state of one request (a GET or a HEAD) while curl drives it.
struct CurlTransfer {
  CurlTransfer(CURL* handle, const std::function<HttpStep(const HttpHead&)>& head_callback,
               const std::function<HttpStep(std::string_view)>& piece_callback,
               std::stop_token token, const ProxyChoice& chosen, bool plain)
      : easy(handle),
        on_head(head_callback),
        on_piece(piece_callback),
        stop(std::move(token)),
        proxy(chosen),
        proxy_answers_itself(plain && chosen.certain) {}

  CURL* easy;
  // The callbacks and the proxy choice are held by reference, so they must outlive the transfer;
  // request keeps them alive until it returns.
  const std::function<HttpStep(const HttpHead&)>& on_head;
  const std::function<HttpStep(std::string_view)>& on_piece;
  std::stop_token stop;
  const ProxyChoice& proxy;
  // The request goes in plain HTTP through a proxy, whose own answers come where the server's do.
  bool proxy_answers_itself;

  // Headers of the response being received (a redirect or 1xx response comes before the final one).
  std::string content_type;
  std::optional<std::uint64_t> content_length;
  std::string etag;
  std::string last_modified;
  std::optional<ContentRange> content_range;
  bool has_location = false;
  std::string location;
  bool head_delivered = false;
  // Once set, no further piece is handed to the caller, and request reports this text in place of
  // curl's write error.
  std::optional<std::string> callback_error;
  std::optional<std::string> refused_redirect;
  bool proxy_asks_credentials = false;
  ProxyMarks proxy_marks;
  std::optional<HttpFailure> proxy_answer;

  // Builds the head from the collected fields and offers it to the caller. False makes curl abort,
  // and exactly one of proxy_asks_credentials, proxy_answer and callback_error then says why. The
  // proxy checks come first so that on_head never sees an answer recognised as the proxy's own.
  bool deliver_head() {
    // Set before the checks, so a refused head is not offered a second time.
    head_delivered = true;
    HttpHead head;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
    // Only a proxy answers 407: the request failed on the way, not at the server.
    if (head.status == 407) {
      proxy_asks_credentials = true;
      return false;
    }
    if (proxy_answers_itself && is_proxy_own_answer(head.status, proxy_marks)) {
      proxy_answer = HttpFailure{HttpFailureKind::Request, proxy_answer_text(proxy, head.status),
                                 is_passing_status(head.status)};
      return false;
    }
    head.content_type = content_type;
    head.content_length = content_length;
    head.etag = etag;
    head.last_modified = last_modified;
    head.content_range = content_range;
    // curl works out the seconds from either form of the header and reports 0 when there is none,
    // so a wait of zero is left unset too.
    curl_off_t retry_after = -1;
    if (curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK &&
        retry_after > 0) {
      head.retry_after = std::chrono::seconds(retry_after);
    }
    auto step = on_head(head);
    if (!step) callback_error = step.error();
    return step.ok();
  }

  // A redirect from https to http would hand the rest of the exchange to anyone on the path,
  // so it ends the request before curl follows it. A relative location keeps the scheme.
  bool refuses_redirect() {
    // At this point the effective URL is still that of the response being read, not of the
    // redirect's target.
    const char* from = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &from);
    if (!from || !starts_with_ignoring_case(from, "https:") ||
        !starts_with_ignoring_case(location, "http:")) {
      return false;
    }
    refused_redirect = "refused a redirect from https to http: " + location;
    return true;
  }

  // Called at the blank line that ends a header block: is this the response we report?
  bool is_final_response() const {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return false;
    // curl follows it, or fails on the redirect limit or a refused protocol.
    if (status >= 300 && status < 400 && has_location) return false;
    // A 3xx without a Location, such as 304, also gets here: there is nothing to follow, so it is
    // the answer itself.
    return true;
  }

  // Takes one header line at a time; false aborts the request. For a 302 followed by a 200, the
  // first block is collected and passed over at its blank line, the second status line clears it,
  // and the second blank line delivers the head.
  bool on_header_line(std::string_view line) {
    if (head_delivered) return true;  // trailers
    if (line.starts_with("HTTP/")) {
      // Without this reset, an ETag or length sent with a redirect could turn up in the final
      // head.
      content_type.clear();
      content_length.reset();
      etag.clear();
      last_modified.clear();
      content_range.reset();
      has_location = false;
      location.clear();
      proxy_marks = {};
      return true;
    }
    if (trim_header_space(line).empty()) {
      // Must come before the final-response test, which returns true for a redirect and so lets
      // curl follow it.
      if (has_location && refuses_redirect()) return false;
      if (!is_final_response()) return true;
      return deliver_head();
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    auto name = line.substr(0, colon);
    auto value = trim_header_space(line.substr(colon + 1));
    note_proxy_mark(proxy_marks, name, value);
    if (equals_ignoring_case(name, "content-type")) {
      content_type = std::string(value);
    } else if (equals_ignoring_case(name, "content-length")) {
      content_length = parse_length(value);
    } else if (equals_ignoring_case(name, "etag")) {
      etag = std::string(value);
    } else if (equals_ignoring_case(name, "last-modified")) {
      last_modified = std::string(value);
    } else if (equals_ignoring_case(name, "content-range")) {
      content_range = parse_content_range(value);
    } else if (equals_ignoring_case(name, "location")) {
      has_location = true;
      location = std::string(value);
    }
    return true;
  }

  // curl hands the body over in slices of at most 16 KiB; they are gathered into one piece per
  // network read (up to the receive buffer's size) so that a piece carries real data.
  bool on_body_bytes(std::string_view bytes) {
    // curl drops the bodies of the redirects it follows, so any body bytes are the final one's.
    if (!head_delivered && !deliver_head()) return false;
    pending.append(bytes);
    // Reaching the threshold flushes from inside curl's step; a smaller remainder waits for
    // run_to_end to flush it after the step.
    return pending.size() < kReceiveBufferBytes || flush_pending();
  }

  // Hands the gathered bytes to on_piece and returns false once a callback has failed. The piece
  // is a view of pending, valid only during the call, so a callback must copy what it wants to
  // keep.
  bool flush_pending() {
    if (pending.empty() || callback_error) return !callback_error;
    auto step = on_piece(pending);
    // Cleared whether or not the callback accepted the piece, so the same bytes are never
    // delivered twice.
    pending.clear();
    if (!step) callback_error = step.error();
    return step.ok();
  }

  std::string pending;
};

// curl takes a return value other than the number of bytes given as an order to abort with
// CURLE_WRITE_ERROR. The write callback below follows the same rule.
size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<CurlTransfer*>(user);
  return transfer.on_header_line({data, size * count}) ? size * count : 0;
}

size_t write_callback(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<CurlTransfer*>(user);
  return transfer.on_body_bytes({data, size * count}) ? size * count : 0;
}

// A non-zero return aborts the transfer, which lets a stop take effect inside a long step of curl
// and not only between steps.
int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<CurlTransfer*>(user)->stop.stop_requested() ? 1 : 0;
}

// Network failures that a later attempt may not meet.
bool is_transient(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    // Other errors, such as a malformed URL, a failed certificate check or too many redirects, are
    // not marked as worth another attempt.
    default:
      return false;
  }
}

// Owns a header list. curl keeps the pointer without copying the list, so the list must stay alive
// until the transfer is over.
struct CurlSlist {
  curl_slist* list = nullptr;
  ~CurlSlist() { curl_slist_free_all(list); }
};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct RunResult {
  CURLcode code = CURLE_OK;
  const char* multi_error = nullptr;  // set when curl's own driver failed
};

// Drives the transfer, the one handle of the multi handle, to its end, handing over the body
// received by each step. A stop request wakes the wait at once and ends the transfer with
// CURLE_ABORTED_BY_CALLBACK.
RunResult run_to_end(CURLM* multi, CurlTransfer& transfer) {
  const auto& stop = transfer.stop;
  // The callback runs on the thread that requests the stop, and curl_multi_wakeup is made to be
  // called from another thread. If the stop was requested already, it runs right here. Its
  // destructor waits for a callback in progress, so the multi handle cannot go away under it.
  std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
  // Starts at 1 so that a stop before the first step counts as an aborted transfer, not a finished
  // one.
  int running = 1;
  while (!stop.stop_requested()) {
    if (auto status = curl_multi_perform(multi, &running); status != CURLM_OK) {
      return {CURLE_FAILED_INIT, curl_multi_strerror(status)};
    }
    // Comes before the check for the end, so the last bytes are delivered too, even those received
    // just before a failure.
    if (!transfer.flush_pending()) return {CURLE_WRITE_ERROR};
    if (running == 0) break;
    if (auto status = curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
        status != CURLM_OK) {
      return {CURLE_FAILED_INIT, curl_multi_strerror(status)};
    }
  }
  // Only a stop leaves the loop with the transfer still running; one that arrives after the last
  // step does not undo a finished transfer.
  if (running != 0) return {CURLE_ABORTED_BY_CALLBACK};
  // Stands as a failure until curl's completion message supplies the real result.
  RunResult result{CURLE_FAILED_INIT};
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) result.code = message->data.result;
  }
  return result;
}

}  // namespace

struct HttpClient::Impl {
  HttpTimeouts timeouts;
  std::string extra_authorities;  // a PEM file named by DROVANTA_CA_FILE, or empty
  CURLSH* share = nullptr;
  ProxyChooser proxies;
  // One mutex for each kind of shared data, indexed by curl's own enum, so work on the DNS cache
  // does not hold up work on connections.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // curl calls this from whichever thread runs a request. The access kind is ignored: readers lock
  // exclusively as well.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks[data].unlock();
  }
};

HttpClient::HttpClient(HttpTimeouts timeouts) : impl_(std::make_unique<Impl>()) {
  impl_->timeouts = timeouts;
  if (const char* file = std::getenv("DROVANTA_CA_FILE")) impl_->extra_authorities = file;
}

HttpClient::~HttpClient() {
  // The share is null when create failed early. Cleanup itself calls the lock functions, so it has
  // to run here, while impl_ and its mutexes still exist.
  if (impl_->share) curl_share_cleanup(impl_->share);
}

Expected<std::shared_ptr<HttpClient>> HttpClient::create(HttpTimeouts timeouts) {
  if (auto init = init_curl_once(); !init) {
    return fail("could not initialise the HTTP library: " + init.error());
  }
  std::shared_ptr<HttpClient> client(new HttpClient(timeouts));
  // The share keeps this address as user data for the lock functions. Impl lives on the heap, so
  // the address holds for the client's whole life.
  auto& impl = *client->impl_;
  impl.share = curl_share_init();
  if (!impl.share) return fail("could not create the HTTP connection cache");
  CURLSHcode code = CURLSHE_OK;
  // Keeps the first error and skips the options after it, so one check at the end covers them all.
  auto set = [&](CURLSHoption option, auto value) {
    if (code == CURLSHE_OK) code = curl_share_setopt(impl.share, option, value);
  };
  set(CURLSHOPT_LOCKFUNC, &Impl::lock);
  set(CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  set(CURLSHOPT_USERDATA, static_cast<void*>(&impl));
  set(CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  set(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  set(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (code != CURLSHE_OK) {
    return fail(std::string("could not set up the HTTP connection cache: ") +
                curl_share_strerror(code));
  }
  return client;
}

std::optional<HttpFailure> HttpClient::get(
    const std::string& url, const std::function<HttpStep(const HttpHead&)>& on_head,
    const std::function<HttpStep(std::string_view)>& on_piece, std::stop_token stop,
    const std::vector<std::string>& headers) {
  return request(url, false, on_head, on_piece, std::move(stop), headers);
}

// Any status counts as success here, so a 404 comes back as a head and the caller must look at its
// status.
Expected<HttpHead> HttpClient::head(const std::string& url, std::stop_token stop) {
  HttpHead final_head;
  auto failure = request(
      url, true,
      [&](const HttpHead& head) -> HttpStep {
        final_head = head;
        return {};
      },
      [](std::string_view) -> HttpStep { return {}; }, std::move(stop), {});
  if (failure) return fail(failure->message);
  return final_head;
}

std::optional<HttpFailure> HttpClient::request(
    const std::string& url, bool head_only, const std::function<HttpStep(const HttpHead&)>& on_head,
    const std::function<HttpStep(std::string_view)>& on_piece, std::stop_token stop,
    const std::vector<std::string>& headers) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    return HttpFailure{HttpFailureKind::Request, "could not create an HTTP request"};
  }
  const ProxyChoice proxy = impl_->proxies.choose(url);
  CurlTransfer transfer(easy.get(), on_head, on_piece, stop, proxy,
                        starts_with_ignoring_case(url, "http:"));
  std::array<char, CURL_ERROR_SIZE> error_text{};

  CURLcode code = CURLE_OK;
  // Works like the helper in create. curl_easy_setopt is variadic and does not convert its
  // argument, so numbers must be passed as long, hence 1L and the casts.
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy.get(), option, value);
  };
  set(CURLOPT_URL, url.c_str());
  // Without a URL the option stays unset, and curl falls back on its own proxy environment
  // variables.
  if (proxy.url) set(CURLOPT_PROXY, proxy.url->c_str());
  if (head_only) set(CURLOPT_NOBODY, 1L);
  CurlSlist header_list;
  for (const std::string& header : headers) {
    curl_slist* longer = curl_slist_append(header_list.list, header.c_str());
    // On failure the append returns null and leaves the old list intact. Checking before the
    // assignment keeps that list owned, so it is still freed.
    if (!longer) return HttpFailure{HttpFailureKind::Request, "could not create an HTTP request"};
    header_list.list = longer;
  }
  if (header_list.list) set(CURLOPT_HTTPHEADER, header_list.list);
  set(CURLOPT_SHARE, impl_->share);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, error_text.data());
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Certificates are checked against the system's trust store (curl's default); a test server's
  // own authority can be named in DROVANTA_CA_FILE.
  if (!impl_->extra_authorities.empty()) set(CURLOPT_CAINFO, impl_->extra_authorities.c_str());
  set(CURLOPT_BUFFERSIZE, long(kReceiveBufferBytes));
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, long(impl_->timeouts.connect.count()));
  // Below one byte a second for the whole span means nothing arrived: a silent server.
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, long(impl_->timeouts.stalled.count()));
  const auto whole = impl_->timeouts.whole;
  // Zero leaves the option unset, and curl then has no overall time limit.
  if (whole.count() > 0) {
    set(CURLOPT_TIMEOUT_MS, long(std::chrono::milliseconds(whole).count()));
  }
  set(CURLOPT_HEADERFUNCTION, &header_callback);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_WRITEFUNCTION, &write_callback);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &progress_callback);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
  if (code != CURLE_OK) return HttpFailure{HttpFailureKind::Request, curl_easy_strerror(code)};
  if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
    return HttpFailure{HttpFailureKind::Request, "could not start the HTTP request"};
  }

  auto [result, multi_error] = run_to_end(multi.get(), transfer);
  // The easy handle is detached before either handle is cleaned up, but stays alive because its
  // details are still read below.
  curl_multi_remove_handle(multi.get(), easy.get());

  // The reasons recorded by the transfer come before curl's code, which would show them merely as
  // a write error.
  if (transfer.refused_redirect)
    return HttpFailure{HttpFailureKind::Request, *transfer.refused_redirect};
  if (transfer.proxy_asks_credentials)
    return HttpFailure{HttpFailureKind::Request, proxy_credentials_text(proxy)};
  if (transfer.proxy_answer) return *transfer.proxy_answer;
  if (transfer.callback_error)
    return HttpFailure{HttpFailureKind::Callback, *transfer.callback_error};
  // Requires a failed result, so a request that completed despite a late stop still succeeds.
  if (result != CURLE_OK && stop.stop_requested()) {
    return HttpFailure{HttpFailureKind::Cancelled, "the request was cancelled"};
  }
  if (result == CURLE_OK) {
    // curl can finish without a header block that counted as final; the head is then delivered
    // now. When this fails with neither proxy reason set, callback_error is set, so reading it
    // below is valid.
    if (!transfer.head_delivered && !transfer.deliver_head()) {
      if (transfer.proxy_asks_credentials)
        return HttpFailure{HttpFailureKind::Request, proxy_credentials_text(proxy)};
      if (transfer.proxy_answer) return *transfer.proxy_answer;
      return HttpFailure{HttpFailureKind::Callback, *transfer.callback_error};
    }
    return std::nullopt;
  }
  // The driver's error goes first because the result beside it is only a placeholder. The buffer
  // began zeroed, so an empty first character means curl wrote no text of its own.
  std::string description = multi_error     ? multi_error
                            : error_text[0] ? error_text.data()
                                            : curl_easy_strerror(result);
  // With whole at 10, a time-out reads "no answer within 10 s". This replaces curl's text, so the
  // stall check below can match only when no overall limit is set.
  if (result == CURLE_OPERATION_TIMEDOUT && whole.count() > 0) {
    description = fmt::format("no answer within {} s", whole.count());
  }
  // curl's words for a stall; the proxy's part in it is told in plainer ones.
  std::optional<std::chrono::seconds> stalled;
  // curl uses one code for a stall and for a connection time-out, so only its text tells them
  // apart.
  if (result == CURLE_OPERATION_TIMEDOUT && description.starts_with("Operation too slow")) {
    stalled = impl_->timeouts.stalled;
  }
  if (auto caused = proxy_failure_text(easy.get(), result, proxy, description, stalled,
                                       transfer.head_delivered)) {
    description = std::move(*caused);
  }
  // A proxy that refused the tunnel answers the same way the next time, unless it said "not now".
  long tunnel_status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &tunnel_status);
  // The status is 0 when no tunnel was asked for and 2xx when it opened; curl's code decides in
  // both cases. From 300 up the tunnel was refused, and the proxy's status decides.
  const bool transient =
      tunnel_status >= 300 ? is_passing_status(tunnel_status) : is_transient(result);
  return HttpFailure{transfer.head_delivered ? HttpFailureKind::Body : HttpFailureKind::Request,
                     description, transient};
}

// For "bytes 0-99/500" the text after the unit has its dash at 1 and its slash at 4, which gives
// "0", "99" (two characters from position 2) and "500".
std::optional<ContentRange> parse_content_range(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  if (!value.starts_with(kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  const auto dash = value.find('-');
  const auto slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  ContentRange range;
  auto first = parse_length(value.substr(0, dash));
  auto last = parse_length(value.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *first > *last) return std::nullopt;
  range.first = *first;
  range.last = *last;
  const auto complete = value.substr(slash + 1);
  if (complete != "*") {
    range.complete = parse_length(complete);
    // Positions count from 0, so the last one must lie below the complete length: "0-99/100"
    // passes and "0-99/99" does not.
    if (!range.complete || *range.complete <= range.last) return std::nullopt;
  }
  return range;
}

// The callbacks stop the transfer by returning an error, but the real reason is in the fields of
// the result; the error texts given here are dropped at the end.
SmallBody get_small(HttpClient& client, const std::string& url, std::size_t max_bytes,
                    std::stop_token stop) {
  SmallBody body;
  auto failure = client.get(
      url,
      [&](const HttpHead& head) -> HttpStep {
        if (head.status < 200 || head.status > 299) {
          body.refused_status = head.status;
          body.retry_after = head.retry_after;
          return fail("the body of a failed response is not read");
        }
        // Refuses on the announced length before any body is kept. The header may be absent, so
        // the pieces are counted as well.
        if (head.content_length && *head.content_length > max_bytes) {
          body.too_large = true;
          return fail("too large");
        }
        return {};
      },
      [&](std::string_view piece) -> HttpStep {
        // The stored size never exceeds max_bytes, so the subtraction cannot wrap, as a sum might.
        // With a limit of 100 and 60 bytes held, a piece of 40 fits and one of 41 is refused.
        if (piece.size() > max_bytes - body.bytes.size()) {
          body.too_large = true;
          return fail("too large");
        }
        body.bytes.append(piece);
        return {};
      },
      stop);
  // A refusal or an oversized body also ends get with a callback failure; it is left out so that
  // the caller sees one reason only.
  if (!body.refused_status && !body.too_large) body.failure = std::move(failure);
  return body;
}

}  // namespace drovanta
