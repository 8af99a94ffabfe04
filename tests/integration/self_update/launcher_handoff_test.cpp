// The hand-over from a running launcher to its new version, with two builds of a small probe
// that runs the launcher's hand-over code: an old one (1.0.0) and a new one (2.0.0).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/own_process.h"
#include "self_update/launcher_files.h"
#include "support/environment.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "test_paths.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

// Runs the program with one argument to its end, its output in new files beside it (under wine
// a handle of an ended process may stay open for a moment); its exit code.
int run(const fs::path& program, const std::string& argument) {
  static int runs = 0;
  const std::string run = std::to_string(++runs);
  const fs::path dir = program.parent_path();
  return testing::run_program(program, {argument}, dir / ("out-" + run + ".txt"),
                              dir / ("err-" + run + ".txt"));
}

// The old probe with a crash point for the new one, which inherits the environment.
int run_old(const fs::path& program, const std::string& crash_at = "") {
  testing::EnvironmentOverride automation(
      "DROVANTA_AUTOMATION", crash_at.empty() ? std::nullopt : std::optional<std::string>("1"));
  testing::EnvironmentOverride step(
      "DROVANTA_TEST_CRASH_AT",
      crash_at.empty() ? std::nullopt : std::optional<std::string>(crash_at));
  return run(program, "old");
}

class LauncherHandoff : public ::testing::Test {
 protected:
  LauncherHandoff() {
    fs::copy_file(PROBE_OLD, files_.program);
    fs::copy_file(PROBE_NEW, files_.pending());
  }

  // The major version of what the launcher's name starts now.
  int version_at_program_name() { return run(files_.program, "version"); }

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
  // Named as on the system: "drovanta-launcher" or "drovanta-launcher.exe".
  LauncherFiles files_{dir_ / ("drovanta-launcher" + fs::path(PROBE_OLD).extension().string())};
};

TEST_F(LauncherHandoff, TheNewVersionTakesTheNameAndLeavesNothingBehind) {
  EXPECT_EQ(run_old(files_.program), 0);
  EXPECT_EQ(result(), "ok");
  EXPECT_EQ(version_at_program_name(), 2);
  for (const auto& leftover : {files_.pending(), files_.previous(), files_.handoff()}) {
    EXPECT_FALSE(fs::exists(leftover)) << leftover;
  }
}

TEST_F(LauncherHandoff, ANewVersionThatIsNotNewerIsRemovedAndTheOldOneStays) {
  fs::copy_file(PROBE_OLD, files_.pending(), fs::copy_options::overwrite_existing);
  EXPECT_EQ(run_old(files_.program), 1);
  EXPECT_EQ(version_at_program_name(), 1);
  EXPECT_FALSE(fs::exists(files_.pending()));
}

// A crash at each step of the new side leaves a program under the launcher's name; where the
// new one is still pending, the next start hands over again and completes.
TEST_F(LauncherHandoff, ACrashAtAnyStepLeavesALauncherThatStarts) {
  struct Case {
    const char* step;
    int old_exit;       // the old side: 0 once the new one reported its window up
    int version_after;  // the major version the launcher's name starts after the crash
    bool still_pending;
  } cases[] = {
      {"accepted", 1, 1, false},
      {"ready", 0, 1, true},
      {"kept-previous", 0, 1, true},
      {"renamed", 0, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    fs::copy_file(PROBE_OLD, files_.program, fs::copy_options::overwrite_existing);
    fs::copy_file(PROBE_NEW, files_.pending(), fs::copy_options::overwrite_existing);
    EXPECT_EQ(run_old(files_.program, c.step), c.old_exit);
    wait_for_new_probe();
    EXPECT_EQ(version_at_program_name(), c.version_after);
    EXPECT_EQ(fs::exists(files_.pending()), c.still_pending);
    if (c.still_pending) {
      fs::remove(dir_ / "handoff-result");
      EXPECT_EQ(run_old(files_.program), 0);
      EXPECT_EQ(result(), "ok");
      EXPECT_EQ(version_at_program_name(), 2);
    }
    std::error_code ec;
    for (const auto& leftover : {files_.pending(), files_.previous(), files_.handoff()})
      fs::remove(leftover, ec);
  }
}

}  // namespace
}  // namespace drovanta
