/*
 * Decides by the address alone whether a request belongs to the page, and builds its answer from
 * the asset table. One helper checks the origin and returns what follows it. Both the yes-or-no
 * test and the answering function go through that helper, so they agree on which addresses are the
 * page's.
 */
#include "platform/windows/shell/page_assets.h"

#include <algorithm>

namespace drovanta::windows_shell {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as many bytes from b as a holds.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
           return lower(x) == lower(y);
         });
}

// What follows the origin, or nothing when the address is not on it.
std::optional<std::string_view> after_origin(std::string_view uri) {
  if (uri.size() < kPageOrigin.size() ||
      !equal_ignoring_case(uri.substr(0, kPageOrigin.size()), kPageOrigin)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(kPageOrigin.size());
  // "http://drovanta.localhost.example/" is another host.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;
  }
  return rest;
}

}  // namespace

bool is_page_uri(std::string_view uri) {
  return after_origin(uri).has_value();
}

std::string page_uri(std::string_view path) {
  return std::string(kPageOrigin) + std::string(path);
}

std::optional<AssetResponse> respond_to_page_request(const AssetTable& assets,
                                                     std::string_view uri) {
  auto rest = after_origin(uri);
  if (!rest) return std::nullopt;
  // Without '?' or '#' the search gives npos and substr keeps everything; "/a.js?v=2#top" becomes
  // "/a.js".
  std::string_view path = rest->substr(0, rest->find_first_of("?#"));
  if (path.empty()) path = "/";
  auto served = assets.serve(path);
  if (!served) {
    return AssetResponse{404, "Not Found", "Content-Type: text/plain; charset=utf-8",
                         served.error()};
  }
  // No Content-Security-Policy header: the page sets its own rules.
  return AssetResponse{200, "OK", "Content-Type: " + served->content_type, std::move(served->body)};
}

}  // namespace drovanta::windows_shell
