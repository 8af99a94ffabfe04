#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "net/http_client.h"
#include "published/manifest_signature.h"
#include "published/mirror_list.h"

// Where a run's mirrors come from: the build's list (DROVANTA_MIRRORS), and the list the admin
// publishes beside the manifest.
namespace drovanta {

// "{origin base}/tre/mirrors.json".
std::string mirror_list_url(std::string_view origin_base);

// The parts of a DROVANTA_MIRRORS value: base URLs separated by commas or blanks, empty parts
// dropped.
std::vector<std::string> split_mirror_setting(std::string_view setting);

// The checked bases of a DROVANTA_MIRRORS value; an entry that is not an http:// or https:// base
// URL is left out with one log line naming it.
std::vector<std::string> mirror_setting_bases(std::string_view setting);

// The build's mirrors: DROVANTA_MIRRORS as built in, or, under DROVANTA_AUTOMATION=1, the
// environment variable of that name in its place when it is set and not empty (",": none).
std::vector<std::string> configured_mirrors();

// Fetches the published mirror list at `url` and reads it: none when the server answers 404 or
// 410 (most servers publish no list). With `key` the list must carry that key's minisign
// signature (`url` plus ".minisig") over the bytes received. Fails with why the list cannot be
// used; logs nothing.
Expected<std::optional<MirrorList>> fetch_mirror_list(HttpClient& client, const std::string& url,
                                                      const std::optional<PublicKey>& key);

// fetch_mirror_list at the origin's list, telling the outcome in one log line: the mirrors
// found, the list missing, or why it is ignored. Empty when there is no list to use; the run
// then goes on without it.
std::vector<std::string> published_mirrors(HttpClient& client, std::string_view origin_base,
                                           const std::optional<PublicKey>& key);

// The run's sources: the origin, then `configured` (see configured_mirrors), then the published
// list's mirrors, no base twice. Logs the sources when there is more than the origin.
Sources run_sources(HttpClient& client, std::string_view origin_base,
                    const std::vector<std::string>& configured,
                    const std::optional<PublicKey>& key);

}  // namespace drovanta
