/*
 * Asks a mirror for a manifest entry over HTTP and words what is wrong as one report line. A HEAD
 * request settles status and size first; the body is fetched and hashed only when that passes and
 * a second client is given. The origin's base URL is found separately, by a vote among the
 * entries' URLs.
 */
#include "manifest_tool/mirror_check.h"

#include <map>

#include <fmt/format.h>

#include "common/utf8_text.h"
#include "manifest_tool/shown_name.h"
#include "manifest_tool/url_encoding.h"
#include "platform/md5.h"

namespace drovanta {
namespace {

constexpr long kNotFound = 404;
constexpr long kGone = 410;

std::string hex_text(const Md5Digest& digest) {
  std::string hex;
  for (auto byte : digest) hex += fmt::format("{:02x}", byte);
  return hex;
}

// What a refusal says: a file that is not there, or another status.
std::string status_problem(const std::string& name, long status, const std::string& url) {
  const char* kind = status == kNotFound || status == kGone ? "mirror missing" : "mirror status";
  return fmt::format("{}: {} ({} from {})", kind, name, status_text(status), url);
}

// The whole body fetched and hashed.
std::optional<std::string> deep_problem(HttpClient& client, const FileManifest& entry,
                                        const std::string& name, const std::string& url,
                                        const std::string& shown_url) {
  auto md5 = Md5::create();
  if (!md5) return fmt::format("mirror unreachable: {} ({}: {})", name, shown_url, md5.error());
  // Keeps the status beyond the callback, so that a refused answer can be told from a broken
  // connection afterwards.
  std::optional<long> refused;
  std::uint64_t received = 0;
  auto failure = client.get(
      url,
      [&](const HttpHead& head) -> HttpStep {
        if (head.status < 200 || head.status > 299) {
          refused = head.status;
          return fail("refused");
        }
        return {};
      },
      [&](std::string_view piece) -> HttpStep {
        // Counted before the test, so `received` stays above the entry's size after an early stop
        // and the code below can recognise it.
        received += piece.size();
        // More than the entry holds is wrong already; the rest need not be read.
        if (received > entry.size) return fail("longer than the entry");
        (*md5)->update(piece);
        return {};
      });
  // The callbacks stop the transfer by failing, so their reasons are looked at before `failure` is
  // taken to mean an unreachable mirror.
  if (refused) return status_problem(name, *refused, shown_url);
  if (failure && received <= entry.size) {
    return fmt::format("mirror unreachable: {} ({}: {})", name, shown_url, failure->message);
  }
  if (received > entry.size) {
    return fmt::format("mirror wrong size: {} (manifest {} bytes, more from {})", name, entry.size,
                       shown_url);
  }
  // A transfer can end without a failure and still be short; the digest is compared only for a
  // body of the exact size.
  if (received < entry.size) {
    return fmt::format("mirror wrong size: {} (manifest {} bytes, {} bytes from {})", name,
                       entry.size, received, shown_url);
  }
  auto digest = (*md5)->finish();
  if (!digest)
    return fmt::format("mirror unreachable: {} ({}: {})", name, shown_url, digest.error());
  // hex_text writes lower case without blanks, so the manifest's value is brought to the same
  // form.
  const std::string expected = lower_case(trim_white_space(entry.md5));
  const std::string actual = hex_text(*digest);
  if (actual == expected) return std::nullopt;
  return fmt::format("mirror wrong MD5: {} (manifest {}, {} from {})", name, shown_name(entry.md5),
                     actual, shown_url);
}

}  // namespace

std::optional<std::string> manifest_base_url(const Manifest& manifest) {
  std::map<std::string, std::size_t> votes;
  for (const auto& entry : manifest) {
    const std::string rest = file_url("", entry.name);
    if (entry.url.size() > rest.size() && entry.url.ends_with(rest)) {
      ++votes[entry.url.substr(0, entry.url.size() - rest.size())];
    }
  }
  const std::pair<const std::string, std::size_t>* best = nullptr;
  for (const auto& vote : votes) {
    // Only a strictly higher count replaces the best, and the map is sorted, so a tie goes to the
    // base that sorts first, whatever the order of the entries.
    if (!best || vote.second > best->second) best = &vote;
  }
  if (!best) return std::nullopt;
  return best->first;
}

std::optional<std::string> mirror_problem(HttpClient& head_client, HttpClient* deep_client,
                                          const FileManifest& entry, const std::string& url) {
  const std::string name = shown_name(entry.name);
  const std::string shown_url = shown_name(url);
  auto head = head_client.head(url);
  if (!head) return fmt::format("mirror unreachable: {} ({}: {})", name, shown_url, head.error());
  if (head->status < 200 || head->status > 299) {
    return status_problem(name, head->status, shown_url);
  }
  // Without a length the size cannot be confirmed, so this counts as a problem and no GET follows.
  if (!head->content_length) {
    return fmt::format("mirror wrong size: {} (manifest {} bytes, no Content-Length from {})", name,
                       entry.size, shown_url);
  }
  if (*head->content_length != entry.size) {
    return fmt::format("mirror wrong size: {} (manifest {} bytes, {} bytes from {})", name,
                       entry.size, *head->content_length, shown_url);
  }
  if (!deep_client) return std::nullopt;
  return deep_problem(*deep_client, entry, name, url, shown_url);
}

}  // namespace drovanta
