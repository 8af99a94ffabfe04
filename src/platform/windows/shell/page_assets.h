#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/asset_table.h"

namespace drovanta::windows_shell {

// The page's own origin. The web view answers it from the asset table without any network, and
// a *.localhost host over http counts as a secure context, as the page's scripts need.
inline constexpr std::string_view kPageOrigin = "http://drovanta.localhost";

// Whether the address belongs to the page's origin (scheme and host compared without case).
bool is_page_uri(std::string_view uri);

// The address of a page file: the origin followed by the absolute path.
std::string page_uri(std::string_view path);

// One answer to the web view, in the form its resource response takes.
struct AssetResponse {
  int status = 200;
  std::string reason;
  std::string headers;  // "Name: value" lines separated by CRLF
  std::string body;
};

// Answers a request to the page's origin from the asset table, like the other shell: the path
// without its query and fragment is looked up by the table's rules (so an unknown path gets the
// entry document). A table that cannot answer gives 404 with its message. Nothing for an address
// of another origin, which the web view then handles itself.
std::optional<AssetResponse> respond_to_page_request(const AssetTable& assets,
                                                     std::string_view uri);

}  // namespace drovanta::windows_shell
