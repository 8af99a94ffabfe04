#pragma once

#include <string>

#include "common/expected.h"

namespace drovanta {

// Whether a file's name may go into a manifest: the launcher must take it as it is (its name
// rule, no white space for its normalisation to strip, no '\' for it to split at), and a player's
// Windows must be able to store it (no < > : " | ? * or control characters, no component that
// ends in a dot or a blank, no device name such as CON or COM1, with or without an extension).
// `name` is valid UTF-8 with '/' between its components; the failure says why, without the name.
Expected<void> check_publishable_name(const std::string& name);

}  // namespace drovanta
