/*
 * Reads and writes the JSON list of mirrors and works out the URLs at which a file can be fetched.
 * parse_mirror_list checks the document and its base URLs, combine_sources merges several lists
 * behind one origin, and source_urls swaps the origin part of a URL for each mirror's base.
 * same_base decides what counts as the same place throughout, both for dropping repeats and for
 * telling whether a URL lies under the origin.
 */
#include "published/mirror_list.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/ascii_text.h"
#include "common/json.h"
#include "published/base_url.h"

namespace drovanta {
namespace {

// Where the scheme and the host end: the first '/' after "://", or the end.
std::size_t authority_end(std::string_view base) {
  const std::size_t scheme = base.find("://");
  // Starts past "://", so its own slashes are not taken for the start of the path.
  const std::size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  // find returns npos, the largest size_t, when there is no slash, so min then gives the length.
  return std::min(base.find('/', from), base.size());
}

Expected<std::string> mirror_base(const Json& entry, std::size_t index) {
  const std::string where = fmt::format("`mirrors[{}]`", index);
  if (!entry.is_object()) return fail(where + " must be an object");
  const auto base = entry.find("base");
  if (base == entry.end()) return fail(where + ".base is missing");
  if (!base->is_string()) return fail(where + ".base must be a string");
  auto checked = checked_base_url(base->get_ref<const std::string&>());
  if (!checked) return fail(fmt::format("{}.base: {}", where, checked.error()));
  return std::move(*checked);
}

void add_unless_known(std::vector<std::string>& bases, std::string_view origin,
                      const std::string& base) {
  if (same_base(base, origin)) return;
  if (std::any_of(bases.begin(), bases.end(),
                  [&](const std::string& known) { return same_base(known, base); })) {
    return;
  }
  bases.push_back(base);
}

}  // namespace

Expected<MirrorList> parse_mirror_list(std::string_view text) {
  // Tested before parsing, so an oversized text costs no parse.
  if (text.size() > kMaxMirrorListBytes) {
    return fail(fmt::format("the mirror list is larger than {} KiB", kMaxMirrorListBytes >> 10));
  }
  // With exceptions off, a syntax error gives a discarded value instead of a throw.
  const Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded()) return fail("the mirror list is not valid JSON");
  if (!document.is_object()) return fail("the mirror list must be a JSON object");

  const auto format = document.find("format");
  if (format == document.end()) return fail("`format` is missing");
  // The type is tested first, as get would throw on a string. A format written as 1.0 is a float
  // and is refused.
  if (!format->is_number_integer() || format->get<long long>() != kMirrorListFormat) {
    return fail(
        fmt::format("`format` must be {}: the list is of a format this launcher does not "
                    "read",
                    kMirrorListFormat));
  }
  const auto mirrors = document.find("mirrors");
  if (mirrors == document.end()) return fail("`mirrors` is missing");
  if (!mirrors->is_array()) return fail("`mirrors` must be an array");

  MirrorList list;
  for (std::size_t i = 0; i < mirrors->size(); ++i) {
    auto base = mirror_base((*mirrors)[i], i);
    if (!base) return base.failure();
    add_unless_known(list.bases, "", *base);
  }
  // Counted after repeats were dropped, so a list may have more entries than kMaxMirrors if enough
  // of them name the same base.
  if (list.bases.size() > kMaxMirrors) {
    return fail(fmt::format("the mirror list names more than {} mirrors", kMaxMirrors));
  }
  return list;
}

std::string mirror_list_json(const MirrorList& list) {
  Json mirrors = Json::array();
  for (const auto& base : list.bases) {
    Json entry = Json::object();
    entry["base"] = base;
    mirrors.push_back(std::move(entry));
  }
  Json document = Json::object();
  document["format"] = kMirrorListFormat;
  document["mirrors"] = std::move(mirrors);
  // With `replace`, invalid UTF-8 becomes U+FFFD; the default handler would throw.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool same_base(std::string_view a, std::string_view b) {
  // Scheme and host are compared without regard to case, the rest exactly: /Files and /files are
  // different bases.
  const std::size_t a_end = authority_end(a);
  const std::size_t b_end = authority_end(b);
  return equals_ignoring_case(a.substr(0, a_end), b.substr(0, b_end)) &&
         a.substr(a_end) == b.substr(b_end);
}

std::optional<std::string> mirrored_url(std::string_view url, std::string_view origin_base,
                                        std::string_view mirror_base) {
  // The URL must be longer than the base, which also makes rest.front() valid below.
  if (origin_base.empty() || url.size() <= origin_base.size()) return std::nullopt;
  const std::string_view rest = url.substr(origin_base.size());
  // The slash keeps a base ending in /files from matching /files2/a.zip. For /files/a.zip the rest
  // is "/a.zip", which is appended to the mirror's base.
  if (rest.front() != '/' || !same_base(url.substr(0, origin_base.size()), origin_base)) {
    return std::nullopt;
  }
  return std::string(mirror_base) + std::string(rest);
}

std::vector<std::string> Sources::bases() const {
  std::vector<std::string> all{origin};
  all.insert(all.end(), mirrors.begin(), mirrors.end());
  return all;
}

Sources combine_sources(std::string_view origin,
                        const std::vector<std::vector<std::string>>& lists) {
  Sources sources{std::string(origin), {}};
  for (const auto& list : lists) {
    // Earlier lists come first and the first spelling of a base is kept; one equal to the origin
    // is left out.
    for (const auto& base : list) add_unless_known(sources.mirrors, origin, base);
  }
  return sources;
}

std::vector<std::string> source_urls(const std::string& url, const Sources& sources) {
  std::vector<std::string> urls{url};
  for (const auto& mirror : sources.mirrors) {
    if (auto mirrored = mirrored_url(url, sources.origin, mirror)) {
      urls.push_back(std::move(*mirrored));
    } else {
      // Whether a URL can be mirrored depends on the URL and the origin alone, so a miss for one
      // mirror is a miss for the others.
      break;  // not under the origin: no mirror has it
    }
  }
  return urls;
}

}  // namespace drovanta
