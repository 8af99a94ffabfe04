#include "platform/windows/command_line.h"

namespace drovanta::windows {

std::wstring quote_argument(std::wstring_view argument) {
  const bool quoted = argument.empty() || argument.find_first_of(L" \t") != std::wstring_view::npos;
  std::wstring text;
  if (quoted) text.push_back(L'"');
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      // Backslashes count as escapes only before a double quote: double them, then escape it.
      if (c == L'"') text.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    text.push_back(c);
  }
  // The closing quote must not be escaped by backslashes that end the argument.
  if (quoted) {
    text.append(backslashes, L'\\');
    text.push_back(L'"');
  }
  return text;
}

std::wstring join_command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line.push_back(L' ');
    line += quote_argument(argument);
  }
  return line;
}

bool is_plain_for_command_interpreter(std::wstring_view program, std::wstring_view working_dir) {
  // Variables (%, and ! where delayed expansion is on) expand inside quotes too; the operators
  // and the delimiters , ; = act wherever the path stands unquoted, that is without blanks.
  if (program.find_first_of(L"%!^&|<>(),;=") != std::wstring_view::npos) return false;
  // The interpreter cannot stay in a UNC directory and falls back to the Windows directory.
  return !working_dir.starts_with(L"\\\\") && !working_dir.starts_with(L"//");
}

}  // namespace drovanta::windows
