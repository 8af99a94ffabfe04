#pragma once

#include <filesystem>

namespace drovanta {

// A file that must not outlive an interrupted process: while one is set, an interruption (Ctrl+C
// or SIGINT, SIGTERM; on Windows also Ctrl+Break and a closed console) removes it, and the
// process then ends as the interruption would have ended it. One file at a time; the handlers
// are set up on first use, and a signal the process was started to ignore stays ignored.
void remove_on_interrupt(const std::filesystem::path& path);

// Nothing is removed on an interruption any more.
void keep_on_interrupt();

}  // namespace drovanta
