#pragma once

#include <string>
#include <string_view>

#include "common/expected.h"
#include "platform/services.h"

namespace drovanta {

// Whether the address is one the launcher hands on: an http:// or https:// address (with its
// "//"), or a mailto: or tel: address. The shell's link operation and open_url share the rule.
bool is_allowed_url(std::string_view url);

// What a refused address is told.
inline constexpr std::string_view kAllowedUrls =
    "only http://, https://, mailto: and tel: addresses can be opened";

// Hands the address unchanged to the system's default handler; "Opened URL: {url}" on success.
Expected<void> open_url(Services& services, const std::string& url);

}  // namespace drovanta
