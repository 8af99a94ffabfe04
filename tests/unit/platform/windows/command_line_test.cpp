#include "platform/windows/command_line.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace drovanta::windows {
namespace {

// How the system's own parser splits a command line.
std::vector<std::wstring> parse(const std::wstring& line) {
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> arguments(parts, parts + count);
  LocalFree(parts);
  return arguments;
}

TEST(QuoteArgument, QuotesOnlyWhereNeededAndReadsBackUnchanged) {
  struct Case {
    std::wstring argument;
    std::wstring quoted;
  };
  const std::vector<Case> cases = {
      {L"", L"\"\""},
      {L"plain", L"plain"},
      {L"D:\\My Games\\Drovanta", L"\"D:\\My Games\\Drovanta\""},
      {L"tab\there", L"\"tab\there\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\"b", L"a\\\"b"},
      {L"C:\\dir\\", L"C:\\dir\\"},
      {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
      {L"C:\\my dir\\\\", L"\"C:\\my dir\\\\\\\\\""},
      {L"back\\\\\"quote", L"back\\\\\\\\\\\"quote"},
      {L"\\\\server\\share", L"\\\\server\\share"},
      {L"Spiel \u00dc \u65e5", L"\"Spiel \u00dc \u65e5\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.argument.begin(), c.argument.end()));
    EXPECT_EQ(quote_argument(c.argument), c.quoted);
    // The first word of a line is parsed by other rules, so a program name goes first.
    EXPECT_EQ(parse(L"program " + quote_argument(c.argument)),
              (std::vector<std::wstring>{L"program", c.argument}));
  }
}

TEST(JoinCommandLine, GivesTheInterpreterStartLine) {
  EXPECT_EQ(join_command_line({L"C:\\windows\\system32\\cmd.exe", L"/C", L"start", L"",
                               L"D:\\My Games\\Drovanta\\Tovrek_Setup.exe"}),
            L"C:\\windows\\system32\\cmd.exe /C start \"\" "
            L"\"D:\\My Games\\Drovanta\\Tovrek_Setup.exe\"");
  EXPECT_EQ(join_command_line({}), L"");
}

TEST(PlainForCommandInterpreter, RefusesWhatTheInterpreterWouldReadItsOwnWay) {
  struct Case {
    std::wstring program;
    std::wstring working_dir;
    bool plain;
  };
  const std::vector<Case> cases = {
      {L"D:\\My Games\\Drovanta\\Tovrek_Setup.exe", L"D:\\My Games\\Drovanta", true},
      {L"C:\\Spiel \u00dc \u65e5\\Tovrek_Setup.exe", L"C:\\Spiel \u00dc \u65e5", true},
      {L"D:\\a%PATH%b\\Tovrek_Setup.exe", L"D:\\a%PATH%b", false},
      {L"D:\\50% off\\Tovrek_Setup.exe", L"D:\\50% off", false},
      {L"D:\\wow!\\Tovrek_Setup.exe", L"D:\\wow!", false},
      {L"D:\\R&D\\Tovrek_Setup.exe", L"D:\\R&D", false},
      {L"D:\\a^b\\Tovrek_Setup.exe", L"D:\\a^b", false},
      {L"D:\\a|b\\Tovrek_Setup.exe", L"D:\\a|b", false},
      {L"D:\\Games (old)\\Tovrek_Setup.exe", L"D:\\Games (old)", false},
      {L"D:\\a,b;c=d\\Tovrek_Setup.exe", L"D:\\a,b;c=d", false},
      {L"\\\\server\\games\\Tovrek_Setup.exe", L"\\\\server\\games", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program.begin(), c.program.end()));
    EXPECT_EQ(is_plain_for_command_interpreter(c.program, c.working_dir), c.plain);
  }
}

}  // namespace
}  // namespace drovanta::windows
