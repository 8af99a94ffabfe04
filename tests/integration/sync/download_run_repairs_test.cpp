// A run in an installation the launcher has completed before tells the page which of the files it
// fetches are repairs (the launcher had brought that version already) and which are updates.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "integration/sync/run_fixture.h"
#include "sync/records/verified_files.h"

namespace drovanta {
namespace {

using testing::RunFixture;

const std::string kAlphaMd5 = "2c1743a391305fbf367df8e4f069f9f9";

// The `repaired_files` of every progress event sent from the `from`-th event of the run on.
std::vector<std::uint64_t> repaired_counts(RunFixture& f, std::size_t from) {
  std::vector<std::uint64_t> counts;
  const auto events = f.fake.events.snapshot();
  for (std::size_t i = from; i < events.size(); ++i) {
    if (events[i].name == "download-progress") {
      counts.push_back(events[i].payload.at("repaired_files").get<std::uint64_t>());
    }
  }
  return counts;
}

TEST(DownloadRunRepairs, FilesOfAVersionAlreadyBroughtAreRepairsTheOthersUpdates) {
  RunFixture f;
  const FileManifest damaged = f.served("damaged.bin", "alpha");
  const FileManifest removed = f.served("data/removed.bin", "gamma");
  const FileManifest changed = f.served("changed.bin", "beta");
  ASSERT_TRUE(f.run({damaged, removed, changed}));
  // Nothing was installed before the first run: no repairs.
  for (auto count : repaired_counts(f, 0)) EXPECT_EQ(count, 0u);

  f.dir.write("game/damaged.bin", "alpha, damaged");
  std::filesystem::remove(f.dir / "game/data/removed.bin");
  const FileManifest new_version = f.served("changed.bin", "beta, version 2");
  const std::size_t second_run = f.fake.events.snapshot().size();
  ASSERT_TRUE(f.run({damaged, removed, new_version}));

  const auto counts = repaired_counts(f, second_run);
  ASSERT_FALSE(counts.empty());
  for (auto count : counts) EXPECT_EQ(count, 2u);
  EXPECT_EQ(testing::read_file(f.dir / "game/changed.bin"), "beta, version 2");
}

// A record that cannot be trusted is ignored: every file counts as an update, and the run goes on.
TEST(DownloadRunRepairs, ADamagedOrForeignRecordCountsEveryFileAsAnUpdate) {
  // Each gives the record's text for the directory.
  const std::vector<std::function<std::string(const std::string&)>> records = {
      [](const std::string&) { return std::string("{"); },
      [](const std::string&) { return std::string("[]"); },
      [](const std::string&) {
        return Json{{"install_directory", "/somewhere/else"}, {"files", {{"a.bin", kAlphaMd5}}}}
            .dump();
      },
      [](const std::string& dir) {
        return Json{{"install_directory", dir}, {"files", {{"a.bin", 1}}}}.dump();
      },
      [](const std::string& dir) {
        return Json{{"install_directory", dir}, {"files", Json::array({"a.bin"})}}.dump();
      },
      [](const std::string& dir) {
        return Json{{"install_directory", dir}}.dump();
      },
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    RunFixture f;
    const FileManifest entry = f.served("a.bin", "alpha");
    ASSERT_EQ(entry.md5, kAlphaMd5);
    const auto file = verified_files_file(f.fake.paths.data_dir, f.install_dir);
    std::filesystem::create_directories(file.parent_path());
    testing::write_file(file, records[i](f.install_dir));
    ASSERT_TRUE(f.run({entry}));
    const auto counts = repaired_counts(f, 0);
    ASSERT_FALSE(counts.empty());
    for (auto count : counts) EXPECT_EQ(count, 0u);
  }
}

// Only a run that leaves every file as listed writes the record; a failed one leaves it as it was.
TEST(DownloadRunRepairs, OnlyACompletedRunRecordsTheDigests) {
  RunFixture f;
  const FileManifest kept = f.served("kept.bin", "kept");
  const FileManifest broken = f.served("broken.bin", "broken", 404);
  ASSERT_FALSE(f.run({kept, broken}));
  EXPECT_FALSE(read_verified_files(f.fake.paths.data_dir, f.install_dir));

  const FileManifest fixed = f.served("broken.bin", "fixed");
  ASSERT_TRUE(f.run({kept, fixed}));
  auto recorded = read_verified_files(f.fake.paths.data_dir, f.install_dir);
  ASSERT_TRUE(recorded) << recorded.error();
  std::map<std::string, std::string> digests;
  for (const auto& [name, file] : *recorded) {
    digests[name] = file.md5;
    EXPECT_TRUE(file.identity) << name;
  }
  EXPECT_EQ(digests, (std::map<std::string, std::string>{{"broken.bin", fixed.md5},
                                                         {"kept.bin", kept.md5}}));
}

}  // namespace
}  // namespace drovanta
