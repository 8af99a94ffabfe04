/*
 * Finds the manifest's URL, downloads it over HTTP with retries and turns the body into checked
 * entries. Each attempt fills one shared Download, either with a whole body or with the note that
 * the known version still holds. fetch_and_read then goes on in a fixed order: a 304 ends the
 * work, the signature is checked over the raw bytes, and only then is the body decoded, parsed,
 * normalised and its names checked. fetch_manifest is the same fetch without known validators, and
 * fetch_manifest_if_changed is where a failure is logged for both.
 */
#include "published/fetch_manifest.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/ascii_text.h"
#include "common/utf8_text.h"
#include "net/attempts.h"
#include "net/http_client.h"
#include "net/retry_policy.h"
#include "net/server_wait.h"
#include "platform/diag.h"
#include "published/manifest_signature_check.h"
#include "published/text_decoding.h"

namespace drovanta {
namespace {

constexpr std::size_t kPreviewChars = 500;
constexpr std::size_t kEchoLimit = 1000;

constexpr long kNotModified = 304;

// The body of a 2xx response with what identifies its version, or a 304's word that the known
// version holds.
struct Download {
  std::string content_type;
  std::string body;
  ManifestValidators validators;
  bool not_modified = false;
};

// Leaves out a validator the server never gave. An empty result also tells download that it made
// no conditional request, so a 304 is then refused.
std::vector<std::string> conditional_headers(const ManifestValidators& known) {
  std::vector<std::string> headers;
  if (!known.etag.empty()) headers.push_back("If-None-Match: " + known.etag);
  if (!known.last_modified.empty()) headers.push_back("If-Modified-Since: " + known.last_modified);
  return headers;
}

// One attempt at the whole body. A 304 counts only as the answer to validators that were sent.
AttemptOutcome download(HttpClient& client, const std::string& url, const ManifestValidators& known,
                        std::stop_token stop, Download& download) {
  // Every attempt starts clean; otherwise the part of a body received before a broken attempt
  // would stay in front of the next one's bytes.
  download = Download{};
  // Set by the head callback and read after the transfer, to tell a status refused here from a
  // failure of the transfer itself.
  std::optional<long> refused_status;
  std::optional<std::chrono::seconds> retry_after;
  const auto headers = conditional_headers(known);
  auto failure = client.get(
      url,
      [&](const HttpHead& head) -> HttpStep {
        diag::out("Response status: " + status_text(head.status));
        if (head.status == kNotModified && !headers.empty()) {
          download.not_modified = true;
          // Keeps the validators that were sent, so the caller can store the result's validators
          // after a 304 just as after a 200.
          download.validators = known;
          return {};
        }
        if (head.status < 200 || head.status > 299) {
          refused_status = head.status;
          retry_after = head.retry_after;
          return fail("the body of a failed response is not read");
        }
        download.content_type = head.content_type;
        download.validators = {head.etag, head.last_modified};
        return {};
      },
      [&](std::string_view piece) -> HttpStep {
        // Drops whatever body might come with a 304.
        if (download.not_modified) return {};
        // Tested before appending, so the body never grows past the limit. As it never does, the
        // subtraction cannot wrap; adding the two sizes instead would need its own overflow check.
        if (piece.size() > kMaxManifestBytes - download.body.size()) {
          return fail(fmt::format("the manifest is larger than {} MiB", kMaxManifestBytes >> 20));
        }
        download.body.append(piece);
        return {};
      },
      stop, headers);

  auto passing_if = [](bool passing) {
    return passing ? AttemptKind::Passing : AttemptKind::Final;
  };
  // Comes before the look at `failure`, so a refused status is reported with its code and phrase
  // and not with the text the head callback stopped with. The server's retry_after goes along with
  // the outcome.
  if (refused_status) {
    auto phrase = reason_phrase(*refused_status);
    return {passing_if(is_passing_status(*refused_status)),
            fmt::format("Server returned error: {} - {}", status_text(*refused_status),
                        phrase.empty() ? "Unknown" : phrase),
            retry_after, server_fault_text(HttpFailureKind::Callback, *refused_status)};
  }
  if (!failure) return {};
  // A cancelled transfer is neither passing nor final, and gets no message of its own here.
  if (failure->kind == HttpFailureKind::Cancelled) return {AttemptKind::Interrupted};
  const std::string fault = server_fault_text(failure->kind, 0);
  // Only failures of the request itself name the URL; the remaining kinds are reported as trouble
  // reading the response.
  if (failure->kind == HttpFailureKind::Request) {
    return {passing_if(failure->transient),
            fmt::format("Failed to fetch manifest from {}: {}", url, failure->message),
            std::nullopt, fault};
  }
  return {passing_if(failure->transient), "Failed to read response text: " + failure->message,
          std::nullopt, fault};
}

// Tries again what may pass, as the downloads do; a pause does not hold the manifest back. The
// manifest is fetched whole each time, so no attempt counts as progress.
Expected<Download> download_with_retries(HttpClient& client, const std::string& url,
                                         const ManifestValidators& known, const RetryPolicy& retry,
                                         const RetryWatch& watch) {
  // Shared by all attempts and returned only after one succeeded, so a partial body does not leave
  // this function.
  Download response;
  const AttemptTarget target{kManifestTarget, "Manifest fetch failed", true, false};
  const auto result = run_attempts(retry, watch, target, [&](const AttemptScope& scope) {
    return download(client, url, known, scope.stop(), response);
  });
  if (auto done = result.expected(); !done) return done.failure();
  return response;
}

Expected<FetchedManifest> fetch_and_read(const std::string& url, const ManifestValidators& known,
                                         HttpTimeouts timeouts,
                                         const std::optional<PublicKey>& trusted_key,
                                         const RetryPolicy& retry, const RetryWatch& watch) {
  diag::out("=== FETCHING MANIFEST ===");
  diag::out("URL: " + url);

  auto client = HttpClient::create(timeouts);
  if (!client)
    return fail(fmt::format("Failed to fetch manifest from {}: {}", url, client.error()));
  auto response = download_with_retries(**client, url, known, retry, watch);
  if (!response) return response.failure();
  // Has to be handled before the signature check and the parsing, because a 304 leaves the body
  // empty. The absent manifest tells the caller to go on with the one it holds.
  if (response->not_modified) {
    diag::out("✓ The manifest has not changed since it was last fetched");
    return FetchedManifest{std::nullopt, response->validators};
  }
  // The signature covers the bytes as served; nothing of a refused manifest is read.
  if (trusted_key) {
    // Works on the raw body, before decoding, since decoded text may differ from the bytes that
    // were signed.
    auto signed_by = check_manifest_signature(**client, url, response->body, *trusted_key);
    if (!signed_by) return signed_by.failure();
  }
  auto text = decode_body_text(response->body, response->content_type);
  if (!text) return fail("Failed to read response text: " + text.error());
  response->body.clear();
  // Logged before parsing, so the log shows what the server sent even when it is not a manifest.
  diag::out(fmt::format("Response text (first 500 chars): {}", manifest_preview(*text)));

  auto manifest = read_manifest_text(*text);
  if (!manifest) return manifest.failure();
  diag::out(fmt::format("✓ Successfully fetched manifest with {} files", manifest->size()));
  return FetchedManifest{std::move(*manifest), response->validators};
}

}  // namespace

std::string manifest_url() {
  return origin_base_url() + "/tre/required-files.json";
}

std::string origin_base_url() {
  const char* server = std::getenv("DROVANTA_FILE_SERVER");
  // getenv gives null for an unset variable, hence the test before the first character is looked
  // at.
  return server_base_url(server && *server ? server : DROVANTA_FILE_SERVER_DEFAULT);
}

std::string server_base_url(std::string_view server) {
  while (server.ends_with('/')) server.remove_suffix(1);
  if (starts_with_ignoring_case(server, "https://") ||
      starts_with_ignoring_case(server, "http://")) {
    return std::string(server);
  }
  std::string url = "http://";
  url += server;
  return url;
}

Expected<Manifest> fetch_manifest(const std::string& url, HttpTimeouts timeouts,
                                  const std::optional<PublicKey>& trusted_key,
                                  const RetryPolicy& retry, const RetryWatch& watch) {
  // Without validators no conditional headers are sent, so download refuses a 304 as an error. A
  // success therefore always holds a manifest, which the dereference below relies on.
  auto fetched = fetch_manifest_if_changed(url, {}, timeouts, trusted_key, retry, watch);
  if (!fetched) return fetched.failure();
  return std::move(*fetched->manifest);
}

Expected<FetchedManifest> fetch_manifest_if_changed(const std::string& url,
                                                    const ManifestValidators& known,
                                                    HttpTimeouts timeouts,
                                                    const std::optional<PublicKey>& trusted_key,
                                                    const RetryPolicy& retry,
                                                    const RetryWatch& watch) {
  auto fetched = fetch_and_read(url, known, timeouts, trusted_key, retry, watch);
  // The one place that logs the failure, whichever step of fetch_and_read it came from;
  // fetch_manifest passes it on without logging it a second time.
  if (!fetched) diag::err("ERROR: " + fetched.error());
  return fetched;
}

Expected<Manifest> read_manifest_text(std::string_view text) {
  auto manifest = read_manifest_document(text);
  if (!manifest) {
    return fail(fmt::format("Failed to parse manifest JSON: {}. Response was: {}", manifest.error(),
                            manifest_echo(text)));
  }
  // Must come before the name check: " /x" does not begin with a separator until its blank is
  // trimmed, so checking first would let through a name that then leads outside the installation
  // directory.
  normalize_manifest(*manifest);
  for (const auto& entry : *manifest) {
    // One refused name fails the whole manifest; the other entries are not used without it.
    if (auto name = check_manifest_name(entry.name); !name) return name.failure();
  }
  return manifest;
}

// The result is meant for use while `text` is alive, as it is a view and not a copy.
std::string_view manifest_preview(std::string_view text) {
  return first_chars(text, kPreviewChars);
}

std::string manifest_echo(std::string_view text) {
  if (text.size() <= kEchoLimit) return std::string(text);
  return std::string(first_chars(text, kEchoLimit)) + "... (truncated)";
}

}  // namespace drovanta
