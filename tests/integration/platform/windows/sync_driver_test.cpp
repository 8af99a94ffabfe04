#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "integration/platform/windows/windows_fixtures.h"
#include "platform/windows/command_line.h"

namespace drovanta::windows {
namespace {

namespace fs = std::filesystem;

// The benchmark's download driver (bench/sync_driver.cpp) of the same build, run as a benchmark
// runs it: its exit code, nothing when it did not end within the patience.
std::optional<DWORD> run_driver(const std::vector<std::wstring>& arguments) {
  const fs::path driver = testing::build_output(L"bench/sync_driver.exe");
  std::vector<std::wstring> line{driver.wstring()};
  line.insert(line.end(), arguments.begin(), arguments.end());
  std::wstring command = join_command_line(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(driver.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start " << driver.string() << " (built?): " << GetLastError();
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  std::optional<DWORD> code;
  if (WaitForSingleObject(process.hProcess,
                          static_cast<DWORD>(testing::kPatience.count() * 1000)) == WAIT_OBJECT_0) {
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    code = exit_code;
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hProcess);
  return code;
}

// Folder names the ANSI code page cannot carry (and one it can, as another byte sequence).
TEST(SyncDriver, TakesInstallationFoldersAndManifestsOfAnyName) {
  for (const wchar_t* name : {L"Drovanta \u00fc", L"\u65e5\u672c \u00d8rsted"}) {
    SCOPED_TRACE(utf8_from_wide(name));
    testing::ScratchFolder scratch;
    const fs::path manifest = scratch.path() / (std::wstring(name) + L".json");
    std::ofstream(manifest) << "[]";
    const fs::path install = scratch.path() / name;

    const auto code = run_driver({install.wstring(), manifest.wstring()});

    ASSERT_TRUE(code) << "the driver did not end";
    EXPECT_EQ(*code, 0u);
    // The run creates the installation folder under exactly that name.
    EXPECT_TRUE(fs::is_directory(install));
  }
}

}  // namespace
}  // namespace drovanta::windows
