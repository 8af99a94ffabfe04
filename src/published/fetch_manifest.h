#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "net/http_client.h"
#include "net/retry_policy.h"
#include "net/server_wait.h"
#include "published/file_manifest.h"
#include "published/manifest_signature.h"

namespace drovanta {

// "{base}/tre/required-files.json", the base being server_base_url of DROVANTA_FILE_SERVER from
// the environment when set and not empty, else of the build-time default.
std::string manifest_url();

// The origin's base URL: server_base_url of DROVANTA_FILE_SERVER from the environment when set
// and not empty, else of the build-time default.
std::string origin_base_url();

// The file server's address as a URL without a trailing slash: "host[:port]" is served over plain
// HTTP ("http://host[:port]"); an address that begins with "https://" or "http://" keeps its
// scheme.
std::string server_base_url(std::string_view server);

// A real manifest of 20,000 files is about 3 MB; a body past this is not a manifest, and
// holding it whole would let a broken or hostile server exhaust memory.
inline constexpr std::size_t kMaxManifestBytes = 64 * 1024 * 1024;

// Downloads the manifest, reads it, normalises it and checks every name, logging each step.
// With a trusted key the manifest must carry that key's minisign signature (its URL plus
// ".minisig"), checked over the bytes received before anything is read from them.
// Every failure is also logged as "ERROR: {message}".
// A failure that may pass is tried again by the retry policy; `watch` hears of the waits (as
// the target "manifest"), may cut them short, and may stop the fetch, which then fails with
// "Download cancelled".
Expected<Manifest> fetch_manifest(const std::string& url, HttpTimeouts timeouts = {},
                                  const std::optional<PublicKey>& trusted_key = std::nullopt,
                                  const RetryPolicy& retry = {}, const RetryWatch& watch = {});

// What the server said identifies the version of the manifest it sent (its ETag and
// Last-Modified headers as sent, empty when absent). Sent back with the next fetch, they let an
// unchanged manifest cost one small request answered 304.
struct ManifestValidators {
  std::string etag;
  std::string last_modified;
  bool empty() const { return etag.empty() && last_modified.empty(); }
};

struct FetchedManifest {
  std::optional<Manifest> manifest;  // absent: the server answered 304, the known one holds
  ManifestValidators validators;     // of the manifest that holds now
};

// fetch_manifest, sending `known` as If-None-Match / If-Modified-Since when there are any. A 304
// is taken only in answer to validators sent; otherwise it is refused like any status outside
// 2xx.
Expected<FetchedManifest> fetch_manifest_if_changed(
    const std::string& url, const ManifestValidators& known, HttpTimeouts timeouts = {},
    const std::optional<PublicKey>& trusted_key = std::nullopt, const RetryPolicy& retry = {},
    const RetryWatch& watch = {});

// Reads the decoded text of a manifest as the launcher does after downloading it: parses it by
// the reading rules, normalises every entry and checks every name, failing with the launcher's
// own messages ("Failed to parse manifest JSON: … at line L, column C. Response was: …").
Expected<Manifest> read_manifest_text(std::string_view text);

// The text shown in the log line before parsing: at most the first 500 characters.
std::string_view manifest_preview(std::string_view text);

// The text quoted in the parse failure: whole up to 1000 bytes, else its first 1000 characters
// followed by "... (truncated)".
std::string manifest_echo(std::string_view text);

}  // namespace drovanta
