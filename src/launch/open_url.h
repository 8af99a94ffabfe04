#pragma once

#include <string>
#include <string_view>

#include "common/expected.h"
#include "platform/services.h"

namespace drovanta {

// Whether the address has one of the schemes the launcher hands on: http, https, mailto, tel.
bool is_allowed_url(std::string_view url);

// Hands the address unchanged to the system's default handler; "Opened URL: {url}" on success.
Expected<void> open_url(Services& services, const std::string& url);

}  // namespace drovanta
