#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace drovanta {

// What a console program (the manifest tool) needs of its system.

// Sets the process up as a console program and returns its arguments as UTF-8 text, without the
// program's name. On Linux the arguments are the bytes as given, and a closed pipe makes a write
// fail instead of ending the process; on Windows they are read from the UTF-16 command line.
std::vector<std::string> start_console_program(int argc, char** argv);

// For a program of the graphical subsystem (the launcher's --version and --remove-game-files):
// when it has no standard output or error, writes to them go to the console of the program that
// started it, if that has one. Nothing to do on Linux.
void attach_starter_console();

// Whether standard error (or standard output) is an interactive terminal or console window.
bool is_terminal(bool error_stream);

// Writes all of the text to standard output, failing with the system's reason (a full disk, a
// closed pipe) so that a cut-short result is never taken for a whole one.
Expected<void> write_standard_output(std::string_view text);

}  // namespace drovanta
