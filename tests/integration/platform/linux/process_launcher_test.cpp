/*
 * Starts real processes through the launcher and checks what they received. The programs are
 * mostly a shell script that writes its folder, session, name and arguments to a record file,
 * which the fixture waits for and parses. The services are fakes except for the process launcher,
 * so launch_game and launch_settings run down to the actual start. Since launched programs are
 * detached, the tests learn about them only from these records, and they also check that no child
 * process is left behind.
 */
#include "platform/linux/process_launcher.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/platform/linux/scratch.h"
#include "launch/game_launch.h"
#include "support/capture_diag.h"
#include "support/environment.h"
#include "support/fake_services.h"

namespace drovanta::posix {
namespace {

namespace fs = std::filesystem;
using testing::CaptureDiag;
using testing::EnvironmentOverride;
using testing::FakeServices;
using testing::ScratchDir;
using testing::write_executable;
using testing::write_file;

// Writes one record per run into $DROVANTA_TEST_RECORDS: working directory, session id, $0 and
// each argument on a line of its own. The rename makes a record appear whole.
constexpr const char* kRecorder = R"(#!/bin/sh
out="$DROVANTA_TEST_RECORDS/$$"
{
  pwd -P
  cut -d' ' -f6 /proc/$$/stat
  printf '%s\n' "$0"
  for arg in "$@"; do printf '%s\n' "$arg"; done
} > "$out.tmp"
mv "$out.tmp" "$out.record"
)";

// A Windows executable as far as the launcher can tell: it starts with "MZ".
constexpr const char* kWindowsProgram = "MZ\x90\x00 not really a PE image";

// What one run of kRecorder reported. The session is field 6 of /proc/<pid>/stat, cut at blanks,
// so a recorded program's file name must not contain a space.
struct Record {
  fs::path working_dir;
  pid_t session = 0;
  std::string program;
  std::vector<std::string> args;
};

// The line order must match kRecorder: folder, session, program, then one line per argument. An
// empty argument is an empty line and is kept, but one with a line break would be read as two. A
// file with fewer than three lines gives a default Record.
Record parse_record(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  Record record;
  if (lines.size() < 3) return record;
  record.working_dir = lines[0];
  record.session = std::stoi(lines[1]);
  record.program = lines[2];
  record.args.assign(lines.begin() + 3, lines.end());
  return record;
}

// The launcher has nothing to reap: no child of this process is left, running or dead.
bool has_children() {
  // With WNOHANG, waitpid gives 0 for a running child, its pid for a dead one, and -1 with ECHILD
  // when there is none. Only the last counts as no children.
  int status = 0;
  pid_t pid = waitpid(-1, &status, WNOHANG);
  return !(pid < 0 && errno == ECHILD);
}

// The order of the members matters: the folders are built from scratch, the environment values
// from the folders, and services refers to the launcher and the fakes declared before it.
struct ProcessLaunch : ::testing::Test {
  ScratchDir scratch;
  fs::path records = scratch.path() / "records";
  fs::path bin = scratch.path() / "bin";
  EnvironmentOverride records_env{"DROVANTA_TEST_RECORDS", records.string()};
  // The test's own bin comes first so that its wine wins over an installed one; the system folders
  // stay because the recorder script needs cut and mv.
  EnvironmentOverride path_env{"PATH", bin.string() + ":/usr/bin:/bin"};
  PosixProcessLauncher launcher;
  FakeServices fakes;
  Services services{fakes.paths, fakes.dialogs, fakes.links, fakes.events,
                    launcher,    fakes.ui,      fakes.tasks};

  ProcessLaunch() {
    fs::create_directories(records);
    fs::create_directories(bin);
  }

  fs::path install_dir(const std::string& name) {
    fs::path dir = scratch.path() / name;
    fs::create_directories(dir);
    return dir;
  }

  // Waits (with a generous deadline, so a broken launch fails instead of hanging) until the
  // expected number of runs have written their records.
  std::vector<Record> wait_for_records(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<fs::path> files;
    while (std::chrono::steady_clock::now() < deadline) {
      // Each round lists the folder anew, so without this a record seen twice would count as two
      // runs.
      files.clear();
      for (const auto& entry : fs::directory_iterator(records)) {
        // Skips the .tmp files that are still being written.
        if (entry.path().extension() == ".record") files.push_back(entry.path());
      }
      if (files.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Sorts by file name, which is the process id as text, so the order is repeatable but need not
    // be the order of the launches. After a timeout the list is shorter than asked for, so callers
    // check its size before indexing.
    std::sort(files.begin(), files.end());
    std::vector<Record> result;
    for (const auto& file : files) result.push_back(parse_record(file));
    return result;
  }
};

TEST_F(ProcessLaunch, StartsTheClientInItsDirectoryDetached) {
  for (std::string name : {"plain", "My Games/Dr\xC3\xB6vanta \xE2\x98\x83"}) {
    SCOPED_TRACE(name);
    // Removes the record of the previous name, which would otherwise satisfy the wait at once.
    fs::remove_all(records);
    fs::create_directories(records);
    fs::path dir = install_dir(name);
    // Despite its name this is a script with a run bit, so it starts directly and not through
    // wine.
    write_executable(dir / "Tovrek.exe", kRecorder);
    CaptureDiag diag;

    auto launched = launch_game(services, dir.string());

    ASSERT_TRUE(launched) << launched.error();
    EXPECT_FALSE(has_children()) << "no zombie, nothing waited for";
    EXPECT_EQ(diag.out(), std::vector<std::string>{"Launched Tovrek.exe from " + dir.string()});
    auto runs = wait_for_records(1);
    ASSERT_EQ(runs.size(), 1u);
    // The script uses pwd -P, which resolves symbolic links, so the expected path must be
    // canonical too.
    EXPECT_EQ(runs[0].working_dir, fs::canonical(dir));
    EXPECT_EQ(runs[0].program, (dir / "Tovrek.exe").string());
    EXPECT_TRUE(runs[0].args.empty());
    EXPECT_NE(runs[0].session, getsid(0)) << "the client has a session of its own";
  }
}

// The caller's "/" stays in the log line, but the program path must have a single separator before
// the file name.
TEST_F(ProcessLaunch, TrailingSeparatorGivesNoDoubledSeparator) {
  fs::path dir = install_dir("trailing");
  write_executable(dir / "Tovrek_Setup.exe", kRecorder);
  CaptureDiag diag;

  auto launched = launch_settings(services, dir.string() + "/");

  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(diag.out(), std::vector<std::string>{"Launched Tovrek_Setup.exe from " + dir.string() +
                                                 "/ with working directory set"});
  auto runs = wait_for_records(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, (dir / "Tovrek_Setup.exe").string());
  EXPECT_EQ(runs[0].working_dir, fs::canonical(dir));
}

TEST_F(ProcessLaunch, PassesArgumentsExactly) {
  fs::path dir = install_dir("args");
  write_executable(dir / "tool", kRecorder);
  // A shell on the way would split, drop or expand these: the blank, the empty string, $HOME and *
  // all have to arrive as they are.
  std::vector<std::string> args = {"two words", "\xC3\xBC", "", "$HOME", "*"};

  auto started = launcher.start_detached(dir / "tool", args, dir);

  ASSERT_TRUE(started) << started.error();
  auto runs = wait_for_records(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, args);
}

TEST_F(ProcessLaunch, TwoLaunchesStartTwoProcesses) {
  fs::path dir = install_dir("twice");
  write_executable(dir / "Tovrek.exe", kRecorder);
  CaptureDiag diag;

  ASSERT_TRUE(launch_game(services, dir.string()));
  ASSERT_TRUE(launch_game(services, dir.string()));

  EXPECT_FALSE(has_children());
  auto runs = wait_for_records(2);
  ASSERT_EQ(runs.size(), 2u);
  // Compares the two runs with each other, as their order is not known.
  EXPECT_EQ(runs[0].working_dir, runs[1].working_dir);
}

TEST_F(ProcessLaunch, WindowsProgramGoesThroughWineFromPath) {
  write_executable(bin / "wine", kRecorder);
  fs::path dir = install_dir("Program Data/wine game");
  write_file(dir / "Tovrek.exe", kWindowsProgram);
  write_file(dir / "Tovrek_Setup.exe", kWindowsProgram);
  CaptureDiag diag;

  ASSERT_TRUE(launch_game(services, dir.string()));
  ASSERT_TRUE(launch_settings(services, dir.string()));

  auto runs = wait_for_records(2);
  ASSERT_EQ(runs.size(), 2u);
  std::vector<std::string> started;
  for (const auto& run : runs) {
    // The recorder stands in for wine, so $0 is the wine found on PATH and the Windows program is
    // its only argument.
    EXPECT_EQ(run.program, (bin / "wine").string());
    EXPECT_EQ(run.working_dir, fs::canonical(dir));
    ASSERT_EQ(run.args.size(), 1u);
    started.push_back(run.args[0]);
  }
  // Records come in process id order, so the names are sorted before comparing; Tovrek.exe goes
  // first because '.' sorts before '_'.
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{(dir / "Tovrek.exe").string(),
                                               (dir / "Tovrek_Setup.exe").string()}));
}

TEST_F(ProcessLaunch, FailuresCarryTheReason) {
  // Only the test's own folder is searched: whatever the machine has installed (wine among
  // it) must not change the outcome.
  EnvironmentOverride only_own_bin{"PATH", bin.string()};
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> arrange;
    std::string message;
  };
  // Each row prepares a folder that makes the start fail at a different point. In the "not a
  // program" row, E is written as \x45 because \x7fE would be read as one hex escape.
  std::vector<Case> cases = {
      {"no wine on PATH",
       [](const fs::path& dir) { write_file(dir / "Tovrek.exe", kWindowsProgram); },
       "Failed to launch Tovrek.exe: Wine is needed to start Windows programs, but no `wine` was "
       "found on PATH"},
      {"folder in the program's place",
       [](const fs::path& dir) { fs::create_directory(dir / "Tovrek.exe"); },
       "Failed to launch Tovrek.exe: Permission denied"},
      {"no run bit", [](const fs::path& dir) { write_file(dir / "Tovrek.exe", "#!/bin/sh\n"); },
       "Failed to launch Tovrek.exe: Permission denied"},
      {"not a program",
       [](const fs::path& dir) { write_executable(dir / "Tovrek.exe", "\x7f\x45LF garbage"); },
       "Failed to launch Tovrek.exe: Exec format error"},
      {"missing", [](const fs::path&) {}, "Tovrek.exe not found in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = install_dir(c.name);
    c.arrange(dir);
    CaptureDiag diag;

    auto launched = launch_game(services, dir.string());

    ASSERT_FALSE(launched);
    // rfind from position 0 tests for a prefix, since the "missing" message goes on with the
    // folder's path.
    EXPECT_EQ(launched.error().rfind(c.message, 0), 0u) << launched.error();
    EXPECT_TRUE(diag.out().empty());
    // A failed start must not leave a child to reap either.
    EXPECT_FALSE(has_children());
  }
}

// Calls the launcher directly, so the error lacks the "Failed to launch" prefix that launch_game
// puts before it.
TEST_F(ProcessLaunch, MissingWorkingDirectoryIsReported) {
  fs::path dir = install_dir("tool");
  write_executable(dir / "tool", kRecorder);

  auto started = launcher.start_detached(dir / "tool", {}, scratch.path() / "gone");

  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "cannot enter the working directory: No such file or directory");
}

// If the path were resolved after entering the folder, the launcher would look for
// relative/relative/Tovrek.exe.
TEST_F(ProcessLaunch, RelativeProgramIsResolvedBeforeTheDirectoryChanges) {
  fs::path dir = install_dir("relative");
  write_executable(dir / "Tovrek.exe", kRecorder);
  fs::path previous = fs::current_path();
  fs::current_path(scratch.path());
  CaptureDiag diag;

  auto launched = launch_game(services, "relative");
  // Restored before the assertions, because a failing ASSERT leaves the test at once and later
  // tests would run in the wrong folder.
  fs::current_path(previous);

  ASSERT_TRUE(launched) << launched.error();
  auto runs = wait_for_records(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].working_dir, fs::canonical(dir));
  EXPECT_EQ(runs[0].program, (scratch.path() / "relative" / "Tovrek.exe").string());
}

TEST(FindOnPath, SkipsRelativeEntriesAndNonPrograms) {
  ScratchDir scratch;
  fs::create_directories(scratch.path() / "a");
  fs::create_directories(scratch.path() / "b");
  write_file(scratch.path() / "a" / "wine", "not runnable");
  write_executable(scratch.path() / "b" / "wine", "#!/bin/sh\n");
  fs::create_directories(scratch.path() / "c" / "wine");
  // The only valid match is in the last entry. Before it come two empty entries, a relative one, c
  // with a folder named wine, and a with a wine file that lacks the run bit.
  std::string path = "::relative:" + (scratch.path() / "c").string() + ":" +
                     (scratch.path() / "a").string() + ":" + (scratch.path() / "b").string();
  EnvironmentOverride path_env("PATH", path);
  fs::path previous = fs::current_path();
  fs::current_path(scratch.path() / "b");  // an empty entry would find ./wine here

  auto found = find_on_path("wine");
  fs::current_path(previous);

  ASSERT_TRUE(found);
  EXPECT_EQ(*found, scratch.path() / "b" / "wine");
}

}  // namespace
}  // namespace drovanta::posix
