#pragma once

#include <string>
#include <string_view>

#include "common/expected.h"

namespace drovanta {

// The base URL a tree of files is served under (the origin's or a mirror's), checked: http:// or
// https:// and a host, printable ASCII only (non-ASCII parts must be written percent-encoded), no
// query or fragment (the names would land in them). Returned without trailing slashes.
Expected<std::string> checked_base_url(std::string_view text);

}  // namespace drovanta
