#pragma once

#include <string>
#include <string_view>

namespace drovanta {

// Unicode lower-casing of UTF-8 text (root locale). Digests are compared in this form.
std::string lower_case(std::string_view text);

}  // namespace drovanta
