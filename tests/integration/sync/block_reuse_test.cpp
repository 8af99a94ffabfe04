// An outdated file that is large enough is rebuilt from its own blocks and the ranges that
// changed, when the server publishes the file's block index; any trouble leads to the whole file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "published/block_index.h"
#include "published/install_path.h"
#include "run_fixture.h"
#include "support/range_file.h"
#include "sync/blocks/block_reuse.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using testing::pseudo_random_bytes;

constexpr std::size_t kSize = 5 * 1024 * 1024;  // above the size that gets an index: 16 KiB blocks
constexpr std::size_t kBlock = 16 * 1024;

std::string index_of(const std::string& content) {
  BlockIndexWriter writer(block_size_for(content.size()));
  writer.add(content);
  return block_index_bytes(writer.finish(*md5_from_hex(testing::md5_hex(content))));
}

std::string spliced(std::string text, std::size_t at, std::size_t remove, std::string insert) {
  return text.replace(at, remove, insert);
}

struct ReuseLine {
  std::uint64_t reused = 0;
  std::uint64_t fetched = 0;
};

// The run's own account of a rebuilt file, when it has one.
std::optional<ReuseLine> reuse_line(testing::Timeline& timeline, const std::string& name) {
  const std::regex pattern("Rebuilt " + name +
                           " from blocks: (\\d+) bytes reused, (\\d+) bytes fetched in .*s");
  for (const auto& line : timeline.out()) {
    std::smatch match;
    if (std::regex_match(line, match, pattern)) {
      return ReuseLine{std::stoull(match[1]), std::stoull(match[2])};
    }
  }
  return std::nullopt;
}

bool logged_no_reuse(testing::Timeline& timeline, const std::string& name,
                     const std::string& reason) {
  for (const auto& line : timeline.out()) {
    if (line.starts_with("No block reuse for " + name + ": ") &&
        line.find(reason) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A run whose old file is on disk and whose new one is served as a file server serves it.
struct ReuseRun : testing::RunFixture {
  std::string new_content;
  testing::RangeFile file;
  const FileManifest& entry = file.entry();

  ReuseRun(const std::string& old_content, std::string content,
           std::vector<testing::Plan> plans = {testing::Plan{}})
      : new_content(std::move(content)),
        file(server, "/data/archive.tre", "data/archive.tre", new_content, std::move(plans)) {
    dir.write("game/data/archive.tre", old_content);
  }
  void serve_index(const std::string& bytes) {
    server.serve("/data/archive.tre.blocks", 200, bytes);
  }
  std::string on_disk() { return testing::read_file(dir / "game/data/archive.tre"); }
  bool asked_a_question() { return !fake.dialogs.boxes.empty(); }
};

TEST(BlockReuse, OnlyTheChangedBlocksAreFetched) {
  const std::string base = pseudo_random_bytes(kSize, 1);
  const std::string other = pseudo_random_bytes(kSize, 2);
  struct Case {
    std::string label;
    std::string old_content;
    std::string new_content;
    std::uint64_t most_fetched;
  };
  const std::vector<Case> cases = {
      {"bytes inserted", base, spliced(base, 1'000'000, 0, std::string(3000, 'x')), 2 * kBlock},
      {"bytes removed", base, spliced(base, 2'000'000, 5000, ""), 2 * kBlock},
      {"first and last block changed", base,
       spliced(spliced(base, 0, 10, "0123456789"), kSize - 10, 10, "9876543210"), 2 * kBlock},
      {"old file shorter", base.substr(0, kSize / 2), base, kSize / 2 + kBlock},
      {"old file longer", base + other.substr(0, 1'000'000), base, 0},
      {"short last block after a change", base.substr(0, kSize - 100),
       spliced(base.substr(0, kSize - 100), 4096, 1, "y"), kBlock},
      {"blocks moved", other.substr(0, kSize / 2) + base.substr(0, kSize / 2),
       base.substr(0, kSize / 2) + other.substr(0, kSize / 2), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReuseRun run(c.old_content, c.new_content);
    run.serve_index(index_of(c.new_content));

    auto result = run.run({run.entry});

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(run.on_disk() == c.new_content);
    auto line = reuse_line(run.timeline, "data/archive.tre");
    ASSERT_TRUE(line) << ::testing::PrintToString(run.timeline.out());
    EXPECT_LE(line->fetched, c.most_fetched);
    EXPECT_EQ(line->reused + line->fetched, c.new_content.size());
    EXPECT_FALSE(fs::exists(assembly_path(run.dir / "game/data/archive.tre")));
    // The bars end full; the speed counts only what came over the network.
    auto progress = run.events("download-progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().payload["total_downloaded_bytes"], c.new_content.size());
  }
}

// The page is told while the old copy is searched, so the pause in the bytes reads as a scan;
// the file is listed in its first event and no longer once the scan is over.
TEST(BlockReuse, TheScanOfTheOldFileIsAnnounced) {
  const std::string base = pseudo_random_bytes(kSize, 1);
  ReuseRun run(base, spliced(base, 1'000'000, 0, "changed"));
  run.serve_index(index_of(run.new_content));

  ASSERT_TRUE(run.run({run.entry}).ok());

  const auto progress = run.events("download-progress");
  auto scanning = [](const testing::RecordedEvent& event) {
    return !event.payload.at("scanning_files").empty();
  };
  const auto first = std::find_if(progress.begin(), progress.end(), scanning);
  ASSERT_NE(first, progress.end());
  EXPECT_EQ(first->payload.at("scanning_files"), Json::array({"data/archive.tre"}));
  EXPECT_EQ(first->payload.at("total_files"), 1);
  EXPECT_EQ(first->payload.at("total_downloaded_bytes"), 0);
  const auto over = std::find_if_not(first, progress.end(), scanning);
  ASSERT_NE(over, progress.end());
  EXPECT_TRUE(std::none_of(over, progress.end(), scanning));
}

// Without a usable index, or when reusing gains nothing, the file is downloaded whole, without a
// word to the player.
TEST(BlockReuse, WithoutAUsableIndexTheWholeFileIsDownloaded) {
  const std::string old_content = pseudo_random_bytes(kSize, 1);
  const std::string new_content = spliced(old_content, 100'000, 0, "inserted");
  struct Case {
    std::string label;
    std::string old_content;
    std::function<void(ReuseRun&)> serve;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no index", old_content, [](ReuseRun&) {}, "no block index (404 Not Found)"},
      {"not an index", old_content, [](ReuseRun& run) { run.serve_index("<html>hello</html>"); },
       "its block index is unusable"},
      {"an index over the bound", old_content,
       [](ReuseRun& run) { run.serve_index(std::string(kMaxBlockIndexBytes + 1, 'x')); },
       "its block index is too large"},
      {"the index of another version", old_content,
       [&](ReuseRun& run) { run.serve_index(index_of(old_content)); },
       "its block index is unusable"},
      {"no common block", pseudo_random_bytes(kSize, 7),
       [&](ReuseRun& run) { run.serve_index(index_of(new_content)); },
       "the old file holds none of its blocks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReuseRun run(c.old_content, new_content);
    c.serve(run);

    auto result = run.run({run.entry});

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(run.on_disk() == new_content);
    EXPECT_TRUE(logged_no_reuse(run.timeline, "data/archive.tre", c.reason));
    EXPECT_FALSE(run.asked_a_question());
    EXPECT_TRUE(run.timeline.err().empty());
  }
}

// An index whose hashes do not describe the file (a lying or broken server) builds a file with
// the wrong MD5: it never replaces the old one, and the whole file follows before any question.
TEST(BlockReuse, AnIndexThatLiesIsCaughtByTheDigest) {
  const std::string old_content = pseudo_random_bytes(kSize, 1);
  const std::string new_content = spliced(old_content, 3'000'000, 1, "z");
  ReuseRun run(old_content, new_content);
  // The old file's blocks under the new file's size and MD5.
  auto lie = index_of(old_content);
  const auto md5 = *md5_from_hex(run.entry.md5);
  std::copy(md5.begin(), md5.end(), lie.begin() + 24);
  run.serve_index(lie);

  auto result = run.run({run.entry});

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(run.on_disk() == new_content);
  EXPECT_TRUE(logged_no_reuse(run.timeline, "data/archive.tre", "MD5"));
  EXPECT_FALSE(run.asked_a_question());
  EXPECT_FALSE(fs::exists(assembly_path(run.dir / "game/data/archive.tre")));
}

// Servers differ in how they answer several ranges: all in one multipart body, only the first,
// or the whole file. Each way gives the right file.
TEST(BlockReuse, EveryWayOfAnsweringRangesGivesTheRightFile) {
  const std::string old_content = pseudo_random_bytes(kSize, 1);
  std::string new_content = old_content;
  for (std::size_t at : {100'000u, 1'500'000u, 3'000'000u, 4'500'000u}) {
    new_content = spliced(new_content, at, 0, "changed here");
  }
  struct Case {
    std::string label;
    testing::Plan plan;
    int most_requests;
  };
  const std::vector<Case> cases = {
      {"several ranges in one answer", testing::Plan{}, 1},
      {"one range per answer", testing::first_range_only(), 4},
      {"no Range support", testing::ignoring_range(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReuseRun run(old_content, new_content, {c.plan});
    run.serve_index(index_of(new_content));

    auto result = run.run({run.entry});

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(run.on_disk() == new_content);
    EXPECT_LE(static_cast<int>(run.file.requests().size()), c.most_requests);
    EXPECT_TRUE(reuse_line(run.timeline, "data/archive.tre"));
  }
}

// An answer that breaks off is asked for again from the byte reached, as a transfer is.
TEST(BlockReuse, ARangeAnswerThatBreaksOffIsContinued) {
  const std::string old_content = pseudo_random_bytes(kSize, 1);
  const std::string changed(100'000, 'c');
  const std::string new_content =
      spliced(spliced(old_content, 4'000'000, 0, changed), 1'000'000, changed.size(), changed);
  ReuseRun run(old_content, new_content, {testing::cut_at(50'000), testing::Plan{}});
  run.options.retry.retries = 2;
  run.serve_index(index_of(new_content));

  auto result = run.run({run.entry});

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(run.on_disk() == new_content);
  const auto requests = run.file.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second request begins where the first one's bytes ended, inside the first changed
  // stretch, and asks for the second stretch as well.
  std::uint64_t first_byte[2] = {};
  for (int i = 0; i < 2; ++i) {
    std::from_chars(requests[i].range.data() + 6,
                    requests[i].range.data() + requests[i].range.size(), first_byte[i]);
  }
  EXPECT_GT(first_byte[1], first_byte[0] + 40'000);
  EXPECT_LT(first_byte[1], 1'000'000u + changed.size());
  EXPECT_NE(requests[1].range.find(','), std::string::npos);
  auto line = reuse_line(run.timeline, "data/archive.tre");
  ASSERT_TRUE(line);
  EXPECT_LT(line->fetched, 4 * changed.size());
}

// A server that keeps failing is given one patience per file: the whole download after a rebuild
// that gave up goes on with the rebuild's count of failures instead of starting its own.
TEST(BlockReuse, TheRebuildAndTheWholeDownloadShareOnePatience) {
  const std::string old_content = pseudo_random_bytes(kSize, 1);
  const std::string new_content = spliced(old_content, 100'000, 0, "inserted");
  ReuseRun run(old_content, new_content, {testing::answer_status(503)});
  run.options.retry.retries = 3;
  run.options.retry.first_delay = std::chrono::milliseconds(1);
  run.options.retry.longest_delay = std::chrono::milliseconds(4);
  run.options.retry.patience = std::chrono::seconds(30);
  run.serve_index(index_of(new_content));

  auto result = run.run({run.entry});

  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), ::testing::StartsWith("Server error downloading "));
  EXPECT_TRUE(run.on_disk() == old_content);
  // The first try and three retries for the ranges, then one try of the whole file.
  const auto requests = run.file.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_TRUE(std::all_of(requests.begin(), requests.end() - 1,
                          [](const auto& request) { return !request.range.empty(); }));
  EXPECT_EQ(requests.back().range, "");
  EXPECT_TRUE(logged_no_reuse(run.timeline, "data/archive.tre", "the server answered 503"));
}

// The file the new one is built in never takes the place of a game file of that name, written as
// either system would find it.
TEST(BlockReuse, AGameFileNamedLikeTheAssemblyFileIsLeftAlone) {
  const std::string old_content = pseudo_random_bytes(kSize, 1);
  const std::string new_content = spliced(old_content, 100'000, 0, "inserted");
  for (const std::string name : {"data/archive.tre.rebuilding", "DATA\\archive.tre.REBUILDING"}) {
    SCOPED_TRACE(name);
    ReuseRun run(old_content, new_content);
    run.serve_index(index_of(new_content));
    const std::string neighbour = "a game file of its own";
    const FileManifest other = run.served(name, neighbour);
    const fs::path neighbour_path = install_path(run.install_dir, name);
    testing::write_file(neighbour_path, neighbour);

    auto result = run.run({run.entry, other});

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(run.on_disk() == new_content);
    EXPECT_EQ(testing::read_file(neighbour_path), neighbour);
    EXPECT_TRUE(logged_no_reuse(run.timeline, "data/archive.tre",
                                "the manifest names a file data/archive.tre.rebuilding"));
  }
}

// The entry's size is a figure for the totals; the index says how long the file is.
TEST(BlockReuse, AnEntryWhoseSizeIsWrongIsRebuiltAllTheSame) {
  const std::string old_content = pseudo_random_bytes(kSize, 1);
  const std::string new_content = spliced(old_content, 2'000'000, 0, "inserted");
  for (std::uint64_t stated : {std::uint64_t{1000}, std::uint64_t{3 * kSize}}) {
    SCOPED_TRACE(stated);
    ReuseRun run(old_content, new_content);
    run.serve_index(index_of(new_content));
    FileManifest entry = run.entry;
    entry.size = stated;

    auto result = run.run({entry});

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(run.on_disk() == new_content);
    auto line = reuse_line(run.timeline, "data/archive.tre");
    ASSERT_TRUE(line) << ::testing::PrintToString(run.timeline.out());
    EXPECT_EQ(line->reused + line->fetched, new_content.size());
  }
}

// After a rebuild that did not work, the whole file is downloaded beside the old copy too: the
// old copy gives way only to a file with the right MD5, or one the player keeps.
TEST(BlockReuse, TheOldCopyOutlivesAFailedRebuildAndAFailedDownload) {
  const std::string old_content = pseudo_random_bytes(kSize, 1);
  const std::string new_content = spliced(old_content, 100'000, 0, "inserted");
  struct Case {
    std::string label;
    std::vector<testing::Plan> plans;
    bool right_md5;
    bool keep;
    std::string error;  // empty: the run succeeds
  };
  const std::vector<Case> cases = {
      {"the download breaks off",
       {testing::answer_status(500), testing::cut_at(1'000'000)},
       true,
       false,
       "Error reading chunk: "},
      {"the server gone", {testing::answer_status(404)}, true, false, "Server error downloading "},
      {"wrong bytes discarded", {testing::Plan{}}, false, false, "User discarded "},
      {"wrong bytes kept", {testing::Plan{}}, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReuseRun run(old_content, new_content, c.plans);
    run.serve_index(index_of(new_content));
    FileManifest entry = run.entry;
    if (!c.right_md5) entry.md5 = testing::md5_hex("another content");
    run.fake.dialogs.default_box_answer = c.keep;

    auto result = run.run({entry});

    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_TRUE(run.on_disk() == new_content);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_THAT(result.error(), ::testing::StartsWith(c.error));
      EXPECT_TRUE(run.on_disk() == old_content);
    }
    if (!c.right_md5) {
      EXPECT_FALSE(fs::exists(assembly_path(run.dir / "game/data/archive.tre")));
    }
  }
}

}  // namespace
}  // namespace drovanta
