#pragma once

#include <optional>
#include <string>

#include "common/expected.h"

namespace drovanta::windows {

// Hands the file or address to the shell's execute function with the default verb and a normally
// shown window, as a double-click would: a program may ask for elevation, an address opens in
// its default handler. Returns once the shell has taken it; the error text is the system's own.
Expected<void> shell_execute(const std::wstring& target,
                             const std::optional<std::wstring>& directory = std::nullopt);

}  // namespace drovanta::windows
