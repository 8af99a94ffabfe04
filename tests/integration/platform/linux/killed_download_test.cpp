// A launcher killed in the middle of a file: the next run continues from what the journal
// recorded, never from bytes it did not record.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/utf8_path.h"
#include "published/block_index.h"
#include "support/fake_services.h"
#include "support/md5.h"
#include "support/range_file.h"
#include "support/scratch_dir.h"
#include "support/test_http_server.h"
#include "sync/blocks/block_reuse.h"
#include "sync/download_run.h"
#include "sync/records/transfer_journal.h"
#include "test_paths.h"

extern char** environ;

namespace drovanta {
namespace {

namespace fs = std::filesystem;

// Starts the headless download run on the manifest in its own process.
pid_t start_driver(const std::string& install_dir, const fs::path& manifest,
                   const fs::path& app_data) {
  const std::string driver = DROVANTA_SYNC_DRIVER;
  const std::string manifest_text = utf8_from_path(manifest);
  std::vector<std::string> variables;
  for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
  variables.push_back("SYNC_DRIVER_APP_DATA=" + utf8_from_path(app_data));
  std::vector<char*> env;
  for (auto& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(driver.c_str()), const_cast<char*>(install_dir.c_str()),
                          const_cast<char*>(manifest_text.c_str()), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, driver.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0)
    return -1;
  return child;
}

bool killed(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status);
}

TEST(KilledDownload, TheNextRunContinuesFromTheJournal) {
  constexpr std::size_t kSize = 32 * 1024 * 1024;
  testing::ScratchDir dir;
  const std::string install_dir = utf8_from_path(dir / "game");
  const fs::path app_data = dir / "app-data";

  // The first process gets the file slowly; after the kill, the server answers at full speed.
  std::atomic<bool> slow{true};
  testing::Plan slow_at_first;
  slow_at_first.before_piece = [&slow](std::size_t) {
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  };
  testing::TestHttpServer server;
  testing::RangeFile file(server, "/big.bin", "big.bin", testing::patterned(kSize),
                          {slow_at_first});
  const FileManifest entry = file.entry();
  testing::write_file(dir / "manifest.json", manifest_to_json({entry}).dump());

  const pid_t child = start_driver(install_dir, dir / "manifest.json", app_data);
  ASSERT_GT(child, 0);

  // Killed once the journal holds some of the file.
  std::uint64_t recorded = 0;
  for (int i = 0; i < 3000 && recorded == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (auto partial = TransferJournal::load(app_data, install_dir).partial(entry)) {
      recorded = partial->bytes;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // more on disk than recorded
  ASSERT_TRUE(killed(child));
  ASSERT_GT(recorded, 0u);
  ASSERT_LT(recorded, kSize);
  slow = false;

  testing::FakeServices fake;
  fake.paths.data_dir = app_data;
  EXPECT_TRUE(install_unfinished(fake.services, install_dir));
  auto result = download_files(install_dir, {entry}, fake.services);
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(testing::md5_hex(testing::read_file(dir / "game/big.bin")), entry.md5);
  const auto requests = file.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(recorded) + "-");
  EXPECT_FALSE(install_unfinished(fake.services, install_dir));
}

// A launcher killed while it rebuilds a file from its blocks leaves the old file as it was; the
// next run rebuilds it over what the killed one left.
TEST(KilledDownload, AKillWhileRebuildingLeavesTheOldFile) {
  constexpr std::size_t kSize = 8 * 1024 * 1024;
  testing::ScratchDir dir;
  const std::string install_dir = utf8_from_path(dir / "game");
  const std::string old_content = testing::pseudo_random_bytes(kSize, 5);
  std::string new_content = old_content;
  new_content.insert(6'000'000, "new bytes");
  new_content.insert(1'000'000, "new bytes");
  dir.write("game/big.bin", old_content);

  // The first process gets its first piece of the changed ranges, then nothing more.
  std::atomic<bool> hold{true};
  testing::Plan holding;
  holding.before_piece = [&hold](std::size_t at) {
    while (hold && at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  testing::TestHttpServer server;
  testing::RangeFile file(server, "/big.bin", "big.bin", new_content, {holding});
  BlockIndexWriter writer(block_size_for(kSize));
  writer.add(new_content);
  server.serve("/big.bin.blocks", 200,
               block_index_bytes(writer.finish(*md5_from_hex(file.entry().md5))));
  testing::write_file(dir / "manifest.json", manifest_to_json({file.entry()}).dump());

  const pid_t child = start_driver(install_dir, dir / "manifest.json", dir / "app-data");
  ASSERT_GT(child, 0);
  const fs::path assembly = assembly_path(dir / "game/big.bin");
  std::error_code error;
  for (int i = 0; i < 3000 && fs::file_size(assembly, error) < 5'000'000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(killed(child));
  ASSERT_GE(fs::file_size(assembly, error), 5'000'000u);
  EXPECT_TRUE(testing::read_file(dir / "game/big.bin") == old_content);
  hold = false;

  testing::FakeServices fake;
  fake.paths.data_dir = dir / "app-data";
  auto result = download_files(install_dir, {file.entry()}, fake.services);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(testing::read_file(dir / "game/big.bin") == new_content);
  EXPECT_FALSE(fs::exists(assembly));
}

}  // namespace
}  // namespace drovanta
