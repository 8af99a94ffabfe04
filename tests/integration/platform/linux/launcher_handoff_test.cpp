// The hand-over from a running launcher to its new version, with two builds of a small probe
// that runs the launcher's hand-over code: an old one (1.0.0) and a new one (2.0.0).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/own_process.h"
#include "self_update/launcher_files.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Runs the program to its end; its exit code and standard output.
struct Ran {
  int code = -1;
  std::string output;
};

Ran run(const fs::path& program, const std::string& argument, const std::string& crash_at = "") {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
  if (!crash_at.empty()) {
    variables.push_back("DROVANTA_AUTOMATION=1");
    variables.push_back("DROVANTA_TEST_CRASH_AT=" + crash_at);
  }
  std::vector<char*> env;
  for (auto& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string path = program.string();
  std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(argument.c_str()),
                          nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  Ran ran;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    ran.output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  if (spawned != 0) return ran;
  int status = 0;
  waitpid(child, &status, 0);
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

class LauncherHandoff : public ::testing::Test {
 protected:
  LauncherHandoff() {
    fs::copy_file(PROBE_OLD, files_.program);
    fs::copy_file(PROBE_NEW, files_.pending());
  }

  // The version the launcher's name starts now.
  std::string version_at_program_name() { return run(files_.program, "version").output; }

  // Waits (bounded) for the new probe, whose process id is in the hand-over note, to end.
  void wait_for_new_probe() {
    auto note = testing::read_file(files_.handoff());
    if (note.empty()) return;
    wait_for_process_end(std::stoull(note), std::chrono::milliseconds(30'000));
  }

  // Waits (bounded) for the new probe's result after a complete hand-over.
  std::string result() {
    const fs::path file = dir_ / "handoff-result";
    for (int i = 0; i < 300 && !fs::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return fs::exists(file) ? testing::read_file(file) : "no result";
  }

  testing::ScratchDir dir_;
  LauncherFiles files_{dir_ / "drovanta-launcher"};
};

TEST_F(LauncherHandoff, TheNewVersionTakesTheNameAndLeavesNothingBehind) {
  EXPECT_EQ(run(files_.program, "old").code, 0);
  EXPECT_EQ(result(), "ok");
  EXPECT_EQ(version_at_program_name(), "2.0.0\n");
  for (const auto& leftover : {files_.pending(), files_.previous(), files_.handoff()}) {
    EXPECT_FALSE(fs::exists(leftover)) << leftover;
  }
}

TEST_F(LauncherHandoff, ANewVersionThatIsNotNewerIsRemovedAndTheOldOneStays) {
  fs::copy_file(PROBE_OLD, files_.pending(), fs::copy_options::overwrite_existing);
  EXPECT_EQ(run(files_.program, "old").code, 1);
  EXPECT_EQ(version_at_program_name(), "1.0.0\n");
  EXPECT_FALSE(fs::exists(files_.pending()));
}

// A crash at each step of the new side leaves a program under the launcher's name; where the
// new one is still pending, the next start hands over again and completes.
TEST_F(LauncherHandoff, ACrashAtAnyStepLeavesALauncherThatStarts) {
  struct Case {
    const char* step;
    int old_exit;               // the old side: 0 once the new one reported its window up
    const char* version_after;  // what the launcher's name starts after the crash
    bool still_pending;
  } cases[] = {
      {"accepted", 1, "1.0.0\n", false},
      {"ready", 0, "1.0.0\n", true},
      {"kept-previous", 0, "1.0.0\n", true},
      {"renamed", 0, "2.0.0\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    fs::copy_file(PROBE_OLD, files_.program, fs::copy_options::overwrite_existing);
    fs::copy_file(PROBE_NEW, files_.pending(), fs::copy_options::overwrite_existing);
    EXPECT_EQ(run(files_.program, "old", c.step).code, c.old_exit);
    wait_for_new_probe();
    EXPECT_EQ(version_at_program_name(), c.version_after);
    EXPECT_EQ(fs::exists(files_.pending()), c.still_pending);
    if (c.still_pending) {
      fs::remove(dir_ / "handoff-result");
      EXPECT_EQ(run(files_.program, "old").code, 0);
      EXPECT_EQ(result(), "ok");
      EXPECT_EQ(version_at_program_name(), "2.0.0\n");
    }
    std::error_code ec;
    for (const auto& leftover : {files_.pending(), files_.previous(), files_.handoff()})
      fs::remove(leftover, ec);
  }
}

}  // namespace
}  // namespace drovanta
