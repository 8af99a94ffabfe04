#pragma once

#include <string_view>

namespace drovanta {

// Writes the text to standard error (or standard output), unbuffered, whole or as far as the
// stream takes it. A stream that is closed, absent or broken is silently skipped: diagnostics
// never stop the launcher.
void write_standard_stream(bool error_stream, std::string_view text);

}  // namespace drovanta
