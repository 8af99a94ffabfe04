/*
 * Starts a program with its standard output and error sent to two files, waits for it without a
 * time limit and returns its exit code. Windows does this in one function. Elsewhere the start and
 * the wait are separate functions, so a caller can act on the process while it runs. The files are
 * created or emptied on each run, so earlier output does not linger.
 */
#pragma once

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/command_line.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/utf8_path.h"

// Runs a program of the build as a process of its own, its output streams in files, on either
// system; run_program returns its exit code, -1 when it could not be started.
namespace drovanta::testing {

#ifdef _WIN32
inline HANDLE inheritable_file(const std::filesystem::path& path) {
  // The TRUE makes the handle inheritable; without it the child could not write to the file.
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &attributes, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline int run_program(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments, const std::filesystem::path& out,
                       const std::filesystem::path& err) {
  std::vector<std::wstring> words{program.wstring()};
  for (const auto& argument : arguments) words.push_back(path_from_utf8(argument).wstring());
  std::wstring line = windows::join_command_line(words);
  HANDLE out_file = inheritable_file(out);
  HANDLE err_file = inheritable_file(err);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out_file;
  startup.hStdError = err_file;
  PROCESS_INFORMATION process{};
  // With no application name given, the program is taken from the first word of the line. The line
  // must be writable, since CreateProcessW may change it, and the second TRUE passes on the
  // inheritable handles.
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  // Read at once, because the CloseHandle calls below may replace the last error.
  const DWORD start_error = started ? 0 : GetLastError();
  // The parent's handles share the files for reading only, so they must be closed before the error
  // file can be opened for writing again.
  CloseHandle(out_file);
  CloseHandle(err_file);
  if (!started) {
    // Said where the test shows the program's errors, so a failure to start explains itself.
    std::FILE* file = _wfopen(err.c_str(), L"w");
    if (file) {
      std::fprintf(file, "CreateProcessW failed with error %lu\n", start_error);
      std::fclose(file);
    }
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
#else
// Starts the program with its output streams in the files; -1 when it cannot be started.
inline pid_t start_program(const std::filesystem::path& program_path,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& out, const std::filesystem::path& err) {
  const std::string program = program_path.string();
  // argv points into program and arguments without copying, so both must stay unchanged until
  // posix_spawn returns. The null added last marks its end.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reading standard input gives end of file at once, so the program cannot wait on the terminal
  // of the test run.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // Passing environ hands down the environment as it is now, including variables a test has
  // overridden.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Waits for the process to end and returns its wait status.
inline int wait_status(pid_t pid) {
  int status = 0;
  // A signal can interrupt waitpid before the child ends, so the call is repeated. The pid must be
  // a child nobody has waited for yet.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

inline int run_program(const std::filesystem::path& program_path,
                       const std::vector<std::string>& arguments, const std::filesystem::path& out,
                       const std::filesystem::path& err) {
  const pid_t pid = start_program(program_path, arguments, out, err);
  if (pid < 0) return -1;
  const int status = wait_status(pid);
  // An exit code of 2 comes back as 2, while a process ended by a signal has no exit code and
  // gives -1, the same as one that never started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace drovanta::testing
