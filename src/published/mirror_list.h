#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

// Mirrors: other hosts serving the same tree of files as the origin (the file server). The list
// an admin publishes beside the manifest is described in docs/mirrors.md:
//
//   {
//     "format": 1,
//     "mirrors": [
//       {"base": "https://mirror-1.example.org/game"},
//       {"base": "http://203.0.113.7:8080"}
//     ]
//   }
//
// Keys this version does not know are ignored, so that later versions can add some.
namespace drovanta {

inline constexpr int kMirrorListFormat = 1;
// A list of a few dozen mirrors is a few KiB; anything past this is not a mirror list.
inline constexpr std::size_t kMaxMirrorListBytes = 64 * 1024;
// More hosts than this would only spread a run thin.
inline constexpr std::size_t kMaxMirrors = 32;

struct MirrorList {
  std::vector<std::string> bases;  // checked, without trailing slashes, no two the same
};

// Reads a mirror list. Fails with what is wrong: larger than the bound, not JSON, not an object,
// an unknown format, `mirrors` missing or not an array, an entry without a `base` that is an
// http:// or https:// URL with a host and no query or fragment, more than kMaxMirrors bases.
// A base named twice is kept once.
Expected<MirrorList> parse_mirror_list(std::string_view text);

// The list as the admin tool writes it: the form above, two-space indent, a final line end.
std::string mirror_list_json(const MirrorList& list);

// Whether two base URLs name the same place: scheme and host compared without regard to letter
// case, the path exactly.
bool same_base(std::string_view a, std::string_view b);

// The URL of the file at `url` on the mirror: when `url` lies under the origin's base (the base,
// then '/'), the mirror's base followed by the same rest; otherwise none, as the file then has
// its one source.
std::optional<std::string> mirrored_url(std::string_view url, std::string_view origin_base,
                                        std::string_view mirror_base);

// The hosts of a run: the origin first, then the mirrors, no base twice.
struct Sources {
  std::string origin;
  std::vector<std::string> mirrors;

  // Every base, the origin first.
  std::vector<std::string> bases() const;
};

// The origin followed by the lists' bases in order, each base kept at its first place; a base
// that is the origin's is left out.
Sources combine_sources(std::string_view origin,
                        const std::vector<std::vector<std::string>>& lists);

// Where the file at `url` can be fetched: the URL itself first, then its URL on each mirror;
// only the URL itself when it does not lie under the origin's base.
std::vector<std::string> source_urls(const std::string& url, const Sources& sources);

}  // namespace drovanta
