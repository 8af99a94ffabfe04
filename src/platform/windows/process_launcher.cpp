#include "platform/windows/process_launcher.h"

#include <windows.h>

#include "platform/windows/command_line.h"
#include "platform/windows/inherited_handles.h"
#include "platform/windows/shell_execute.h"
#include "platform/windows/wide_text.h"

namespace drovanta::windows {
namespace {

namespace fs = std::filesystem;

// ERROR_ELEVATION_REQUIRED, which mingw-w64's headers lack.
constexpr DWORD kElevationRequired = 740;

// Relative paths mean what they mean in the launcher's own directory, not the child's.
Expected<fs::path> absolute_path(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return fail(error.message());
  return absolute;
}

Expected<fs::path> command_interpreter() {
  std::wstring directory(MAX_PATH, L'\0');
  UINT length = GetSystemDirectoryW(directory.data(), static_cast<UINT>(directory.size()));
  if (length >= directory.size()) {
    directory.resize(length);
    length = GetSystemDirectoryW(directory.data(), static_cast<UINT>(directory.size()));
  }
  if (length == 0 || length >= directory.size()) return fail(system_error_text(GetLastError()));
  directory.resize(length);
  return fs::path(directory) / L"cmd.exe";
}

// ERROR_SUCCESS once the process exists, else the system's error code.
DWORD create_process(const fs::path& program, std::wstring command_line,
                     const fs::path& working_dir, DWORD flags) {
  InheritedStandardHandles handles;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, handles.inherit(),
                      flags | handles.creation_flags(), nullptr, working_dir.c_str(),
                      handles.startup_info(), &process)) {
    return GetLastError();
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ERROR_SUCCESS;
}

Expected<void> started(DWORD error) {
  if (error != ERROR_SUCCESS) return fail(system_error_text(error));
  return {};
}

}  // namespace

Expected<void> WindowsProcessLauncher::start_detached(const fs::path& program,
                                                      const std::vector<std::string>& args,
                                                      const fs::path& working_dir) {
  auto absolute = absolute_path(program);
  if (!absolute) return absolute.failure();
  std::vector<std::wstring> command{absolute->wstring()};
  for (const auto& arg : args) command.push_back(wide_from_utf8(arg));
  return started(create_process(*absolute, join_command_line(command), working_dir, 0));
}

Expected<void> WindowsProcessLauncher::start_allowing_elevation(const fs::path& program,
                                                                const fs::path& working_dir) {
  auto absolute = absolute_path(program);
  if (!absolute) return absolute.failure();
  if (!is_plain_for_command_interpreter(absolute->native(), working_dir.native())) {
    // What `start` itself does: create the process, and let the shell ask for elevation when
    // the program demands it.
    const DWORD error =
        create_process(*absolute, quote_argument(absolute->native()), working_dir, 0);
    if (error == kElevationRequired) {
      return shell_execute(absolute->wstring(), working_dir.wstring());
    }
    return started(error);
  }
  auto interpreter = command_interpreter();
  if (!interpreter) return interpreter.failure();
  // The empty argument is the window title, which `start` takes before a quoted program path.
  const std::wstring line =
      join_command_line({interpreter->wstring(), L"/C", L"start", L"", absolute->wstring()});
  return started(create_process(*interpreter, line, working_dir, CREATE_NO_WINDOW));
}

}  // namespace drovanta::windows
