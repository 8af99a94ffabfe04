// An interrupted build leaves the output as it was and no temporary file beside it.
#ifndef _WIN32
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "integration/manifest_tool/tool_process.h"
#include "manifest_tool/output_file.h"

namespace drovanta {
namespace {

using ::testing::ElementsAre;
using testing::ScratchDir;

// Both tests run once for each of these signals.
const int kInterruptions[] = {SIGINT, SIGTERM};

TEST(ManifestOutputInterrupted, ATemporaryFileIsRemovedAndTheProcessEndsByTheSignal) {
  for (const int signal : kInterruptions) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDir dir;
    const auto target = dir.write("m.json", "the old manifest");
    // The block runs in a child process, so the signal does not end the test program. Exit codes 3
    // (no temporary file was made) and 4 (the signal did not end the process) both fail the match.
    // `_Exit` runs no destructors, so ordinary cleanup cannot stand in for the cleanup on the
    // signal.
    EXPECT_EXIT(
        {
          auto output = PendingOutput::begin(target);
          if (!output || !std::filesystem::exists(output->temp_path())) std::_Exit(3);
          std::raise(signal);
          std::_Exit(4);
        },
        ::testing::KilledBySignal(signal), "");
    EXPECT_THAT(testing::entry_names(dir.path()), ElementsAre("m.json"));
    EXPECT_EQ(testing::read_file(target), "the old manifest");
  }
}

// The tool is stopped while it hashes a large sparse file: it has made no temporary file yet.
TEST(ManifestOutputInterrupted, ABuildStoppedWhileHashingLeavesNothingBeside) {
  for (const int signal : kInterruptions) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDir dir;
    std::filesystem::create_directories(dir / "game");
    testing::write_file(dir / "game" / "big.bin", "");
    // 64 GiB that take up almost no disk space but long to hash, which leaves time to send the
    // signal. The cast is needed because 64 << 30 does not fit an int.
    std::filesystem::resize_file(dir / "game" / "big.bin", std::uintmax_t(64) << 30);
    const auto output = dir.write("www/m.json", "the old manifest");
    const auto err = dir / "err.txt";
    const pid_t pid = testing::start_program(testing::tool_path(),
                                             {"build", utf8_from_path(dir / "game"), "--base-url",
                                              "http://h", "--output", utf8_from_path(output)},
                                             dir / "out.txt", err);
    // A pid of 0 or -1 passed to `kill` below would signal a whole group of processes.
    ASSERT_GT(pid, 0);
    // A progress line says the hashing is under way.
    bool ended = false;
    while (testing::read_file(err).find("hashing: ") == std::string::npos) {
      int status = 0;
      // WNOHANG returns 0 while the tool runs and its pid once it has ended. Without this check, a
      // tool that failed early would keep the loop waiting forever.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Must come before `kill`: the loop has already collected an ended process, and its pid may
    // belong to another by now.
    ASSERT_FALSE(ended) << testing::read_file(err);
    ASSERT_EQ(::kill(pid, signal), 0);
    const int status = testing::wait_status(pid);
    // Death by the signal itself is required; an ordinary exit with some error status does not
    // pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_THAT(testing::entry_names(dir / "www"), ElementsAre("m.json"));
    EXPECT_EQ(testing::read_file(output), "the old manifest");
  }
}

}  // namespace
}  // namespace drovanta
#endif
