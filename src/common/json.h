#pragma once

#include <nlohmann/json.hpp>

namespace drovanta {
// Keys keep their insertion order so records serialise in declaration order.
using Json = nlohmann::ordered_json;
}  // namespace drovanta
