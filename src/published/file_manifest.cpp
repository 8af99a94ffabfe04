/*
 * Adds up, serialises and trims the entries of a manifest held in memory.
 */
#include "published/file_manifest.h"

#include <limits>

#include "common/utf8_text.h"

namespace drovanta {

std::uint64_t total_size(const Manifest& entries) {
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  for (const FileManifest& entry : entries) {
    // Compares with the room left, as the sum itself could wrap. Once total is kLargest the room
    // is 0, so any further non-zero size keeps it there.
    total = entry.size > kLargest - total ? kLargest : total + entry.size;
  }
  return total;
}

Json manifest_to_json(const Manifest& manifest) {
  Json entries = Json::array();
  for (const auto& entry : manifest) {
    Json object = Json::object();
    object["name"] = entry.name;
    object["url"] = entry.url;
    object["md5"] = entry.md5;
    object["size"] = entry.size;
    entries.push_back(std::move(object));
  }
  return entries;
}

void normalize_manifest(Manifest& manifest) {
  for (auto& entry : manifest) {
    // Only the ends are trimmed; white space inside a name stays.
    entry.name = trim_white_space(entry.name);
    entry.url = trim_white_space(entry.url);
    entry.md5 = trim_white_space(entry.md5);
  }
}

}  // namespace drovanta
