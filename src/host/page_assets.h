#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/asset_table.h"

namespace drovanta {

// The origin a shell serves the page from ("scheme://host", no trailing slash): the web view
// answers it from the asset table without any network.
class PageOrigin {
 public:
  explicit constexpr PageOrigin(std::string_view origin) : origin_(origin) {}

  // Whether the address belongs to the origin (scheme and host compared without case).
  bool contains(std::string_view uri) const;
  // The address of a page file: the origin followed by the absolute path.
  std::string uri_of(std::string_view path) const;
  // The absolute path an address on the origin asks for, without its query and fragment.
  std::optional<std::string_view> path_of(std::string_view uri) const;

 private:
  std::optional<std::string_view> after_origin(std::string_view uri) const;

  std::string_view origin_;
};

// One answer to the web view.
struct AssetResponse {
  int status = 200;
  std::string reason;
  std::string content_type;
  std::string body;
};

// Answers a request to the page's origin from the asset table: the path without its query and
// fragment is looked up by the table's rules (so an unknown path gets the entry document). A
// table that cannot answer gives 404 with its message. Nothing for an address of another
// origin, which the web view then handles itself.
std::optional<AssetResponse> respond_to_page_request(const AssetTable& assets,
                                                     const PageOrigin& origin,
                                                     std::string_view uri);

}  // namespace drovanta
