/*
 * Maps addresses on the page's origin to table paths and table results to HTTP-style answers. The
 * origin check comes first, and lookups work on views into the caller's address, which must
 * outlive them.
 */
#include "host/page_assets.h"

#include "common/ascii_text.h"

namespace drovanta {

// What follows the origin, or nothing when the address is not on it.
std::optional<std::string_view> PageOrigin::after_origin(std::string_view uri) const {
  if (!starts_with_ignoring_case(uri, origin_)) return std::nullopt;
  std::string_view rest = uri.substr(origin_.size());
  // "http://drovanta.localhost.example/" is another host.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;
  }
  return rest;
}

bool PageOrigin::contains(std::string_view uri) const {
  return after_origin(uri).has_value();
}

std::string PageOrigin::uri_of(std::string_view path) const {
  return std::string(origin_) + std::string(path);
}

std::optional<std::string_view> PageOrigin::path_of(std::string_view uri) const {
  auto rest = after_origin(uri);
  if (!rest) return std::nullopt;
  // Without a query or fragment the search gives npos, and substr then keeps everything.
  std::string_view path = rest->substr(0, rest->find_first_of("?#"));
  // An address that is only the origin, or the origin followed directly by "?x=1", asks for "/".
  return path.empty() ? std::string_view("/") : path;
}

std::optional<AssetResponse> respond_to_page_request(const AssetTable& assets,
                                                     const PageOrigin& origin,
                                                     std::string_view uri) {
  auto path = origin.path_of(uri);
  // No value means the address is not ours; a failed lookup on our origin is still answered, with
  // 404.
  if (!path) return std::nullopt;
  auto served = assets.serve(*path);
  if (!served) return AssetResponse{404, "Not Found", "text/plain; charset=utf-8", served.error()};
  // No Content-Security-Policy header: the page sets its own rules.
  return AssetResponse{200, "OK", served->content_type, std::move(served->body)};
}

}  // namespace drovanta
