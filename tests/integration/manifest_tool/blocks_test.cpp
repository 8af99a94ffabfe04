/*
 * Runs the manifest tool as a process to test the block indexes it writes and checks. Each test
 * starts from an IndexedTree, a scratch folder with four game files whose manifest and indexes the
 * constructor has built, then changes files, options or indexes and compares the exit status, the
 * output or the files left. The larger contents come from a seeded generator, so a test can make
 * the same bytes again to work out an expected digest.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "integration/manifest_tool/tool_process.h"
#include "published/block_index.h"
#include "support/md5.h"

namespace drovanta {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScratchDir;

constexpr std::size_t kMiB = 1024 * 1024;

// A game folder with files on both sides of a 1 MiB threshold, and the tool's manifest and block
// indexes for it, built as a process.
struct IndexedTree {
  // The sizes sit around the limit: 1 MiB + 5 and 1 MiB get an index, 1 MiB - 1 and the 3 bytes of
  // tiny.txt do not, hence the 2 indexes expected below. EXPECT is used because ASSERT does not
  // work in a constructor.
  IndexedTree() {
    dir.write("game/big.bin", testing::pseudo_random_bytes(kMiB + 5, 1));
    dir.write("game/data/exact.bin", testing::pseudo_random_bytes(kMiB, 2));
    dir.write("game/small.bin", testing::pseudo_random_bytes(kMiB - 1, 3));
    dir.write("game/tiny.txt", "abc");
    const auto built = build({"--blocks", blocks(), "--block-threshold", "1"});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_THAT(built.err, HasSubstr("wrote 2 block indexes ("));
  }

  // Options come last, so a caller can add --blocks or leave it out while folder, base URL and
  // output stay the same. Each build that succeeds replaces the same m.json.
  testing::ToolResult build(const std::vector<std::string>& options) const {
    std::vector<std::string> arguments = {"build",      game(), "--base-url",
                                          "http://h/g", "-o",   manifest()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return testing::run_tool(dir, arguments);
  }

  // The default is the threshold the tree was built with; another value makes check expect a
  // different set of indexes.
  testing::ToolResult check(const std::string& threshold = "1") const {
    return testing::run_tool(
        dir, {"check", manifest(), game(), "--blocks", blocks(), "--block-threshold", threshold});
  }

  std::string game() const { return utf8_from_path(dir / "game"); }
  std::string manifest() const { return utf8_from_path(dir / "m.json"); }
  std::string blocks() const { return utf8_from_path(dir / "www/blocks"); }

  ScratchDir dir;
};

TEST(ManifestToolBlocks, EachFileAtOrAboveTheThresholdGetsTheIndexOfItsBytes) {
  IndexedTree tree;
  // small.bin and tiny.txt are below the threshold and must leave no trace here.
  EXPECT_EQ(testing::entry_names(tree.dir / "www/blocks"),
            (std::vector<std::string>{"big.bin.blocks", "data"}));
  EXPECT_EQ(testing::entry_names(tree.dir / "www/blocks/data"),
            std::vector<std::string>{"exact.bin.blocks"});
  for (const std::string name : {"big.bin", "data/exact.bin"}) {
    SCOPED_TRACE(name);
    const std::string content = testing::read_file(tree.dir / ("game/" + name));
    auto index =
        parse_block_index(testing::read_file(tree.dir / ("www/blocks/" + name + ".blocks")),
                          content.size(), testing::md5_hex(content));
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(index->block_size, block_size_for(content.size()));
    // Builds the index again from the content and compares the blocks, so an index with a right
    // header but wrong hashes would fail.
    BlockIndexWriter writer(index->block_size);
    writer.add(content);
    EXPECT_EQ(index->blocks, writer.finish(index->md5).blocks);
  }
}

TEST(ManifestToolBlocks, TheManifestIsTheSameWithOrWithoutIndexes) {
  IndexedTree tree;
  // Read before the second build, which replaces the file.
  const std::string with_blocks = testing::read_file(tree.dir / "m.json");
  const auto plain = tree.build({});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(testing::read_file(tree.dir / "m.json"), with_blocks);
}

// Indexes in a folder of their own inside the game folder, or beside the files they index.
TEST(ManifestToolBlocks, IndexesInsideTheFolderAreNeitherListedNorExtra) {
  for (const std::string folder : {"game/blocks", "game"}) {
    SCOPED_TRACE(folder);
    IndexedTree tree;
    const std::string inside = utf8_from_path(tree.dir / folder);
    const auto built = tree.build({"--blocks", inside, "--block-threshold", "1"});
    ASSERT_EQ(built.status, 0) << built.err;
    const std::string manifest = testing::read_file(tree.dir / "m.json");
    EXPECT_THAT(manifest, Not(HasSubstr(".blocks")));
    // big.bin must still be there: an empty manifest would pass the line above.
    EXPECT_THAT(manifest, HasSubstr("big.bin"));
    const auto checked = testing::run_tool(tree.dir, {"check", tree.manifest(), tree.game(),
                                                      "--blocks", inside, "--block-threshold=1"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.out, "checked 4 entries: no problems\n");
  }
}

// Indexes written into the game folder by an earlier build --blocks stay out of a later build
// without --blocks, and a check without --blocks does not count them as extra files. A file that
// only looks like an index (no file beside it, or not the index format) is a game file.
TEST(ManifestToolBlocks, IndexesBesideTheirFilesStayOutOfEveryLaterBuild) {
  IndexedTree tree;
  ASSERT_EQ(tree.build({"--blocks", tree.game(), "--block-threshold", "1"}).status, 0);
  // A true index, but with no gone.bin beside it; the next one has its tiny.txt but not the
  // format. Each fails one of the two conditions for being left out.
  tree.dir.write("game/gone.bin.blocks", testing::read_file(tree.dir / "game/big.bin.blocks"));
  tree.dir.write("game/tiny.txt.blocks", "not an index");
  const auto plain = tree.build({});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_THAT(plain.err, HasSubstr("left out 2 block indexes beside their files: big.bin.blocks, "
                                   "data/exact.bin.blocks\n"));
  const std::string manifest = testing::read_file(tree.dir / "m.json");
  // The names are looked for one by one, because ".blocks" itself now occurs in the manifest.
  EXPECT_THAT(manifest, Not(HasSubstr("\"big.bin.blocks\"")));
  EXPECT_THAT(manifest, Not(HasSubstr("\"data/exact.bin.blocks\"")));
  EXPECT_THAT(manifest, HasSubstr("\"gone.bin.blocks\""));
  EXPECT_THAT(manifest, HasSubstr("\"tiny.txt.blocks\""));

  const auto checked = testing::run_tool(tree.dir, {"check", tree.manifest(), tree.game()});
  EXPECT_EQ(checked.status, 0) << checked.out;
  // The four game files and the two that only look like indexes.
  EXPECT_EQ(checked.out, "checked 6 entries: no problems\n");
  EXPECT_THAT(checked.err, HasSubstr("not extra: 2 block indexes beside their files\n"));
}

TEST(ManifestToolBlocks, CheckFindsEveryIndexThatIsMissingOrDoesNotMatch) {
  const auto index_path = [](const IndexedTree& tree) {
    return tree.dir / "www/blocks/big.bin.blocks";
  };
  // One change to an intact tree, the threshold given to check, and the exact problem lines
  // expected.
  struct Case {
    std::string label;
    std::function<void(const IndexedTree&)> change;
    std::string threshold;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"intact", [](const IndexedTree&) {}, "1", ""},
      {"missing", [&](const IndexedTree& t) { std::filesystem::remove(index_path(t)); }, "1",
       "missing block index: big.bin\n"},
      {"lower threshold", [](const IndexedTree&) {}, "0",
       "missing block index: small.bin\nmissing block index: tiny.txt\n"},
      {"not an index", [&](const IndexedTree& t) { testing::write_file(index_path(t), "[]"); }, "1",
       "bad block index: big.bin (not a block index (bad magic))\n"},
      {"one block's hash changed",
       [&](const IndexedTree& t) {
         std::string bytes = testing::read_file(index_path(t));
         // Flips one bit in the second entry, so the message names block 2. Its 65 fits blocks of
         // 16384 bytes: 64 of them make 1 MiB and the last holds the other 5 bytes.
         bytes[kBlockIndexHeaderBytes + kBlockEntryBytes + 7] ^= 1;
         testing::write_file(index_path(t), bytes);
       },
       "1", "wrong block index: big.bin (block 2 of 65 does not match the file)\n"},
      {"file changed and the manifest rebuilt without indexes",
       [](const IndexedTree& t) {
         t.dir.write("game/big.bin", testing::pseudo_random_bytes(kMiB + 5, 4));
         // Without --blocks the old index stays, made for the bytes of seed 1, while the manifest
         // now has the digest of seed 4.
         const auto rebuilt = t.build({});
         EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
       },
       "1",
       "bad block index: big.bin (made for the MD5 " +
           testing::md5_hex(testing::pseudo_random_bytes(kMiB + 5, 1)) + ", the entry has " +
           testing::md5_hex(testing::pseudo_random_bytes(kMiB + 5, 4)) + ")\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    IndexedTree tree;
    c.change(tree);
    const auto result = tree.check(c.threshold);
    // Each problem takes one line, so the newlines give the count: the two lines of the lower
    // threshold give "2 problems" and status 1.
    const std::size_t problems = std::count(c.lines.begin(), c.lines.end(), '\n');
    EXPECT_EQ(result.status, problems == 0 ? 0 : 1) << result.err;
    const std::string summary = problems == 0   ? "no problems"
                                : problems == 1 ? "1 problem"
                                                : std::to_string(problems) + " problems";
    EXPECT_EQ(result.out, c.lines + "checked 4 entries: " + summary + "\n");
  }
}

TEST(ManifestToolBlocks, CheckReportsAChangedFileByItsDigest) {
  IndexedTree tree;
  // The manifest and the index still describe the old bytes, so the index no longer fits the file
  // either; the total of 1 shows that only the digest is reported.
  tree.dir.write("game/big.bin", testing::pseudo_random_bytes(kMiB + 5, 4));
  const auto result = tree.check();
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.out, HasSubstr("wrong digest: big.bin (manifest "));
  EXPECT_THAT(result.out, HasSubstr("checked 4 entries: 1 problem\n"));
}

}  // namespace
}  // namespace drovanta
