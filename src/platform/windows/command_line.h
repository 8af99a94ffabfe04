#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drovanta::windows {

// The argument as it must stand on a command line for the usual Windows parsing (the C runtime's
// and CommandLineToArgvW) to read it back unchanged: wrapped in double quotes when it is empty or
// holds a blank or a tab; a double quote and the backslashes before it escaped with backslashes.
std::wstring quote_argument(std::wstring_view argument);

// The arguments, each quoted, separated by single blanks.
std::wstring join_command_line(const std::vector<std::wstring>& arguments);

// Whether `cmd /C start "" <program>` run in the directory does exactly what the line says: no
// character of the program's path that the interpreter would expand or read as an operator
// (% and ! even inside quotes), and a working directory the interpreter can take (not UNC).
bool is_plain_for_command_interpreter(std::wstring_view program, std::wstring_view working_dir);

}  // namespace drovanta::windows
