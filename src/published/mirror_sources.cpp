/*
 * Builds the list of hosts a run can download from: the origin, then the configured mirrors, then
 * those the origin publishes. run_sources gets the published ones through published_mirrors, which
 * turns a failure of fetch_mirror_list into a log line and an empty list, so an unusable list
 * costs the run those mirrors and nothing else. The configured ones are handed to run_sources
 * ready-made; configured_mirrors reads them from the build or the environment.
 */
#include "published/mirror_sources.h"

#include <cstdlib>

#include <fmt/format.h>

#include "common/automation.h"
#include "common/utf8_text.h"
#include "net/attempts.h"
#include "platform/diag.h"
#include "published/base_url.h"
#include "published/manifest_signature_check.h"

namespace drovanta {
namespace {

constexpr long kNotFound = 404;
constexpr long kGone = 410;

bool is_mirror_separator(char c) {
  return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string mirror_list_url(std::string_view origin_base) {
  return std::string(origin_base) + "/tre/mirrors.json";
}

std::vector<std::string> split_mirror_setting(std::string_view setting) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // For "a, b" the passes give "a", then an empty part between comma and blank, which is dropped,
  // then "b". Setting start to end + 1 steps over the separator, so each pass advances even when
  // the part is empty.
  while (start < setting.size()) {
    std::size_t end = start;
    while (end < setting.size() && !is_mirror_separator(setting[end])) ++end;
    if (end > start) parts.emplace_back(setting.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::vector<std::string> mirror_setting_bases(std::string_view setting) {
  std::vector<std::string> bases;
  for (const auto& part : split_mirror_setting(setting)) {
    auto base = checked_base_url(part);
    if (!base) {
      diag::err(fmt::format("Mirror \"{}\" of DROVANTA_MIRRORS ignored: {}",
                            without_control_chars(part), base.error()));
      continue;
    }
    bases.push_back(std::move(*base));
  }
  return bases;
}

std::vector<std::string> configured_mirrors() {
  if (automation_enabled()) {
    // Empty counts as unset, as the Windows runtime keeps no empty variables.
    const char* value = std::getenv("DROVANTA_MIRRORS");
    // getenv gives null for an unset variable, so the pointer is tested before its first
    // character. A value of "," passes both tests, yields no bases and so replaces the built-in
    // list with nothing.
    if (value && *value) return mirror_setting_bases(value);
  }
  return mirror_setting_bases(DROVANTA_MIRRORS_DEFAULT);
}

Expected<std::optional<MirrorList>> fetch_mirror_list(HttpClient& client, const std::string& url,
                                                      const std::optional<PublicKey>& key) {
  SmallBody body = fetch_small_body(client, url, kMaxMirrorListBytes, kSingleAttempt);
  // These two answers must be tested before the general refusal below, which would turn a server
  // without a list into a failure.
  if (body.refused_status == kNotFound || body.refused_status == kGone) {
    return std::optional<MirrorList>();
  }
  if (body.refused_status) {
    return fail(fmt::format("the server answered {}", status_text(*body.refused_status)));
  }
  if (body.too_large) {
    return fail(fmt::format("the mirror list is larger than {} KiB", kMaxMirrorListBytes >> 10));
  }
  if (body.failure) {
    if (body.failure->kind == HttpFailureKind::Request) {
      return fail("no response: " + body.failure->message);
    }
    return fail("it could not be read: " + body.failure->message);
  }
  // The signature covers the bytes as served; nothing of a refused list is read.
  if (key) {
    auto signature = check_published_signature(client, url, body.bytes, *key,
                                               "it must be signed by the launcher's key");
    if (!signature) return signature.failure();
  }
  auto list = parse_mirror_list(body.bytes);
  if (!list) return list.failure();
  return std::optional<MirrorList>(std::move(*list));
}

std::vector<std::string> published_mirrors(HttpClient& client, std::string_view origin_base,
                                           const std::optional<PublicKey>& key) {
  const std::string url = mirror_list_url(origin_base);
  auto list = fetch_mirror_list(client, url, key);
  if (!list) {
    diag::err(fmt::format("Mirror list {} ignored: {}", url, without_control_chars(list.error())));
    return {};
  }
  // `list` tells whether the fetch worked, `*list` whether the server has a list at all; the
  // mirrors sit one level deeper.
  if (!*list) {
    diag::out(fmt::format("No mirror list at {}", url));
    return {};
  }
  const std::size_t count = (*list)->bases.size();
  diag::out(fmt::format("Mirror list {}: {} mirror{}", url, count, count == 1 ? "" : "s"));
  return std::move((*list)->bases);
}

Sources run_sources(HttpClient& client, std::string_view origin_base,
                    const std::vector<std::string>& configured,
                    const std::optional<PublicKey>& key) {
  // The configured bases go first because combine_sources keeps a base at its first place:
  // configured A, B and published B, C give the mirrors A, B, C.
  Sources sources =
      combine_sources(origin_base, {configured, published_mirrors(client, origin_base, key)});
  if (!sources.mirrors.empty()) {
    std::string line = "Sources: " + sources.origin;
    for (const auto& mirror : sources.mirrors) line += ", " + mirror;
    diag::out(line);
  }
  return sources;
}

}  // namespace drovanta
