// A stand-in for the launcher in the hand-over tests: the launcher's hand-over code with a version
// of its own (PROBE_VERSION) and no window.
//
//   handoff_probe version     ends with its major version as the exit code
//   handoff_probe old         hands over to the pending copy beside it: 0 when handed over
//   handoff_probe --finish-update PID VERSION …   the new side; writes "handoff-result" beside
//                             itself ("ok" or the failure) once it has taken the program's name
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/windows/process_launcher.h"
using SystemProcessLauncher = drovanta::windows::WindowsProcessLauncher;
#else
#include "platform/linux/process_launcher.h"
using SystemProcessLauncher = drovanta::posix::PosixProcessLauncher;
#endif
#include "platform/console.h"
#include "platform/own_process.h"
#include "self_update/handoff.h"
#include "settings/text_file.h"

using namespace drovanta;

int main(int argc, char** argv) {
  std::vector<std::string> arguments = start_console_program(argc, argv);
  if (arguments == std::vector<std::string>{"version"}) return std::stoi(PROBE_VERSION);
  auto program = own_executable_path();
  if (!program) return 20;
  const LauncherFiles files = launcher_files_of(*program);
  if (auto request = take_handoff_request(arguments)) {
    if (!accept_handoff(files, *request, PROBE_VERSION)) return 30;
    auto completed = complete_handoff(files, *request);
    (void)replace_file(files.program.parent_path() / "handoff-result",
                       completed ? "ok" : completed.error());
    return completed ? 0 : 40;
  }
  if (arguments == std::vector<std::string>{"old"}) {
    SystemProcessLauncher processes;
    LaunchedAs launched{{"started-by-old"}, files.program.parent_path()};
    auto handed = hand_over(processes, files, launched, PROBE_VERSION);
    if (!handed) std::fprintf(stderr, "%s\n", handed.error().c_str());
    return handed ? 0 : 1;
  }
  return 20;
}
