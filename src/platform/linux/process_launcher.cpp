#include "platform/linux/process_launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace drovanta::posix {
namespace {

namespace fs = std::filesystem;

// What the child reports back through the pipe when it cannot go on.
enum class Stage : int { ForkAgain = 1, EnterDirectory = 2, Exec = 3 };

struct ChildFailure {
  Stage stage;
  int error;
};

std::string error_text(int error) {
  return std::generic_category().message(error);
}

std::string describe(const ChildFailure& failure) {
  switch (failure.stage) {
    case Stage::ForkAgain:
      return "cannot start the process: " + error_text(failure.error);
    case Stage::EnterDirectory:
      return "cannot enter the working directory: " + error_text(failure.error);
    case Stage::Exec:
      break;
  }
  return error_text(failure.error);
}

// Only async-signal-safe calls from here on: the launcher has other threads.
[[noreturn]] void report_and_exit(int pipe_fd, Stage stage) {
  ChildFailure failure{stage, errno};
  ssize_t ignored = write(pipe_fd, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

// Ignored signals and the blocked set survive exec; the program gets the defaults instead.
void reset_signals() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    sigaction(signal, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Runs in the first child: a new session, then a grandchild that becomes the program. The first
// child exits at once, so the program is adopted by init and the launcher reaps only the child.
[[noreturn]] void run_child(int pipe_fd, char* const* argv, const char* working_dir) {
  setsid();
  pid_t grandchild = fork();
  if (grandchild < 0) report_and_exit(pipe_fd, Stage::ForkAgain);
  if (grandchild > 0) _exit(0);
  reset_signals();
  if (chdir(working_dir) != 0) report_and_exit(pipe_fd, Stage::EnterDirectory);
  execv(argv[0], argv);
  report_and_exit(pipe_fd, Stage::Exec);
}

// Reads what the child reported: nothing (the pipe closed at exec) means the program started.
std::optional<ChildFailure> read_report(int pipe_fd) {
  ChildFailure failure{};
  auto* bytes = reinterpret_cast<char*>(&failure);
  size_t got = 0;
  while (got < sizeof failure) {
    ssize_t n = read(pipe_fd, bytes + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof failure) return std::nullopt;
  return failure;
}

void reap(pid_t child) {
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

Expected<void> spawn(const std::vector<std::string>& command, const fs::path& working_dir) {
  std::vector<char*> argv;
  for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  std::string directory = working_dir.string();

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return fail(error_text(errno));
  pid_t child = fork();
  if (child < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    return fail(error_text(error));
  }
  if (child == 0) {
    close(report[0]);
    run_child(report[1], argv.data(), directory.c_str());
  }
  close(report[1]);
  auto failure = read_report(report[0]);
  close(report[0]);
  reap(child);
  if (failure) return fail(describe(*failure));
  return {};
}

}  // namespace

bool is_windows_executable(const fs::path& program) {
  int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char start[2] = {};
  ssize_t n;
  do {
    n = read(fd, start, sizeof start);
  } while (n < 0 && errno == EINTR);
  close(fd);
  return n == 2 && start[0] == 'M' && start[1] == 'Z';
}

std::optional<fs::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    auto end = dirs.find(':');
    std::string_view dir = dirs.substr(0, end);
    dirs = end == std::string_view::npos ? std::string_view{} : dirs.substr(end + 1);
    // Empty and relative entries would resolve against whatever the current directory is.
    if (dir.empty() || dir.front() != '/') continue;
    fs::path candidate = fs::path(dir) / name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

Expected<void> PosixProcessLauncher::start_detached(const fs::path& program,
                                                    const std::vector<std::string>& args,
                                                    const fs::path& working_dir) {
  // Resolved before the child changes directory, so a relative path means what it meant here.
  std::error_code ec;
  fs::path absolute = fs::absolute(program, ec);
  if (ec) return fail(ec.message());

  std::vector<std::string> command;
  if (is_windows_executable(absolute)) {
    auto wine = find_on_path("wine");
    if (!wine) {
      return fail("Wine is needed to start Windows programs, but no `wine` was found on PATH");
    }
    command.push_back(wine->string());
  }
  command.push_back(absolute.string());
  command.insert(command.end(), args.begin(), args.end());
  return spawn(command, working_dir);
}

}  // namespace drovanta::posix
