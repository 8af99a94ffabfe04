#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "published/file_manifest.h"

// `check --mirrors`: whether every mirror serves every entry of the manifest as the origin does.
namespace drovanta {

// Mirror checks run this many at a time, across all mirrors: each host sees only a few.
inline constexpr unsigned kMirrorChecksAtOnce = 8;

// The origin's base URL the manifest was built with: the base that most entries' URLs begin
// with when each is read as `drovanta-manifest build` writes it (base, '/', the name
// percent-encoded). None when no entry's URL has that form.
std::optional<std::string> manifest_base_url(const Manifest& manifest);

// What is wrong with one entry on one mirror, as one line of the check's report; nothing when
// the mirror serves it. `url` is the entry's URL on the mirror. The HEAD request must answer 2xx
// with a Content-Length equal to the size; with `deep_client`, a GET must then bring bytes of the
// entry's size and MD5.
std::optional<std::string> mirror_problem(HttpClient& head_client, HttpClient* deep_client,
                                          const FileManifest& entry, const std::string& url);

}  // namespace drovanta
