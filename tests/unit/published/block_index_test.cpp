/*
 * Checks the block index of a published file: its byte layout, the two hashes kept for each block,
 * the choice of block size and the refusal of damaged input. Content goes through BlockIndexWriter
 * in pieces, block_index_bytes turns the result into bytes, and parse_block_index reads them back
 * against the size and MD5 expected for the file. The header takes 48 bytes and each block 20, a
 * 4-byte weak checksum and a 16-byte strong hash; the offsets and lengths in the fault table rest
 * on these numbers.
 */
#include "published/block_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/md5.h"
#include "support/scratch_dir.h"

namespace drovanta {
namespace {

using ::testing::HasSubstr;

constexpr std::uint32_t kSmallBlock = kBlockSizes[0];

// Writes the lowest byte first: 16384 in 4 bytes becomes 00 40 00 00. bytes must not exceed 8, or
// the shift would reach the width of the value.
std::string le(std::uint64_t value, std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

// Gives the 16 raw bytes of the digest, or an empty string when the hex text is not a valid MD5.
std::string digest_bytes(const std::string& md5_hex) {
  const auto md5 = md5_from_hex(md5_hex);
  return md5 ? std::string(md5->begin(), md5->end()) : std::string();
}

// The index of the content, given to the writer in pieces of `piece` bytes.
BlockIndex index_of(const std::string& content, std::uint32_t block_size, std::size_t piece) {
  BlockIndexWriter writer(block_size);
  // piece must be above zero, or the loop would not advance. substr shortens the last piece, and
  // empty content goes straight to finish without any add.
  for (std::size_t at = 0; at < content.size(); at += piece) {
    writer.add(std::string_view(content).substr(at, piece));
  }
  return writer.finish(*md5_from_hex(testing::md5_hex(content)));
}

TEST(BlockIndex, TheBytesOfASmallFileAreAsDocumented) {
  const std::string md5 = testing::md5_hex("abc");
  const std::string bytes = block_index_bytes(index_of("abc", kSmallBlock, 3));
  // a = 97 + 98 + 99, b = 3 * 97 + 2 * 98 + 99; BLAKE2b-128 of "abc".
  const std::uint32_t weak = 294 | (586 << 16);
  // Field order: magic, version, block size, file size, MD5 and block count, then weak and strong
  // hash for the single block, 48 + 20 = 68 bytes in all.
  const std::string expected = std::string("DRVBLKIX") + le(1, 4) + le(16384, 4) + le(3, 8) +
                               digest_bytes(md5) + le(1, 8) + le(weak, 4) +
                               digest_bytes("cf4ab791c62b8d2b2109c90275287816");
  EXPECT_EQ(bytes, expected);
}

TEST(BlockIndex, EveryBlockHoldsTheHashesOfItsBytesAndReadsBackAsWritten) {
  const std::string content = testing::pseudo_random_bytes(3 * kSmallBlock + 5, 7);
  // Covers no block, a single byte, both sides of a block edge, and three full blocks with a short
  // fourth.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{kSmallBlock - 1}, std::size_t{kSmallBlock},
        std::size_t{kSmallBlock + 1}, content.size()}) {
    const std::string file = content.substr(0, size);
    const std::string md5 = testing::md5_hex(file);
    // Pieces that end inside blocks, on their edges and across several of them.
    for (std::size_t piece : {std::size_t{1000}, std::size_t{kSmallBlock}, std::size_t{50000}}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", pieces of " + std::to_string(piece));
      const BlockIndex written = index_of(file, kSmallBlock, piece);
      EXPECT_EQ(written.file_size, size);
      // Rounds up: 16385 bytes need (16385 + 16383) / 16384 = 2 blocks, and an empty file needs
      // none.
      ASSERT_EQ(written.blocks.size(), (size + kSmallBlock - 1) / kSmallBlock);
      for (std::size_t i = 0; i < written.blocks.size(); ++i) {
        // substr clips at the end of the file, so the last block is hashed at its real length
        // without padding: 5 bytes for the largest size.
        const std::string block = file.substr(i * kSmallBlock, kSmallBlock);
        EXPECT_EQ(written.blocks[i].weak, RollingChecksum::of(block).value()) << "block " << i;
        EXPECT_EQ(written.blocks[i].strong, strong_hash(block)) << "block " << i;
      }
      auto read = parse_block_index(block_index_bytes(written), size, md5);
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->file_size, size);
      EXPECT_EQ(read->md5, written.md5);
      EXPECT_EQ(read->block_size, kSmallBlock);
      EXPECT_EQ(read->blocks, written.blocks);
    }
  }
}

TEST(BlockIndex, TheStrongHashIsBlake2bOf16Bytes) {
  EXPECT_EQ(strong_hash("abc"), *md5_from_hex("cf4ab791c62b8d2b2109c90275287816"));
  EXPECT_EQ(strong_hash(""), *md5_from_hex("cae66941d9efbd404e4d88758ea67670"));
}

TEST(BlockIndex, TheRolledChecksumEqualsTheChecksumAtEveryOffset) {
  // High bytes too: the sums must wrap the same way whichever way they are made.
  std::string buffer = testing::pseudo_random_bytes(5000, 3);
  std::fill(buffer.begin() + 100, buffer.begin() + 400, '\xff');
  // A window of 4999 in 5000 bytes leaves exactly one roll; a window of 1 replaces its whole
  // content every time.
  for (std::uint32_t window : {1u, 64u, 1000u, 4999u}) {
    SCOPED_TRACE("window " + std::to_string(window));
    RollingChecksum rolled = RollingChecksum::of(std::string_view(buffer).substr(0, window));
    for (std::size_t at = 1; at + window <= buffer.size(); ++at) {
      // Drops the byte just before the new window and takes in its last byte: for window 64 at
      // offset 1, byte 0 leaves and byte 64 enters. The casts matter because char may be signed,
      // which would turn 0xff into -1.
      rolled.roll(static_cast<std::uint8_t>(buffer[at - 1]),
                  static_cast<std::uint8_t>(buffer[at + window - 1]), window);
      // Each roll builds on the value before it, so the first mismatch stops the test.
      ASSERT_EQ(rolled.value(),
                RollingChecksum::of(std::string_view(buffer).substr(at, window)).value())
          << "offset " << at;
    }
  }
}

TEST(BlockIndex, TheBlockSizeGrowsWithTheFile) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // The limits are inclusive: exactly 64 MiB still uses 16 KiB blocks, and one byte more moves to
  // 64 KiB.
  const std::vector<std::pair<std::uint64_t, std::uint32_t>> cases = {
      {0, 16 * 1024},           {64 * kMiB, 16 * 1024},        {64 * kMiB + 1, 64 * 1024},
      {4096 * kMiB, 64 * 1024}, {4096 * kMiB + 1, 256 * 1024}, {16384 * kMiB, 256 * 1024},
  };
  for (const auto& [size, block] : cases) EXPECT_EQ(block_size_for(size), block) << size;
  // The index of a 4 GiB file stays a little over a MiB, the largest up to 16 GiB too.
  for (std::uint64_t size : {64 * kMiB, 4096 * kMiB, 16384 * kMiB}) {
    // 4096 MiB in 64 KiB blocks and 16384 MiB in 256 KiB blocks both make 65536 blocks. At 20
    // bytes each that is 1280 KiB, and the extra KiB in the bound leaves room for the header.
    const std::uint64_t bytes =
        kBlockIndexHeaderBytes + block_count_for(size, block_size_for(size)) * kBlockEntryBytes;
    EXPECT_LE(bytes, 1281 * 1024u) << size;
  }
}

TEST(BlockIndex, Md5DigitsAreReadInEitherCase) {
  EXPECT_EQ(md5_from_hex("900150983CD24FB0D6963F7D28E17F72"),
            md5_from_hex("900150983cd24fb0d6963f7d28e17f72"));
  // In turn: no digits, 31 digits, 33 digits, and 32 characters of which two are not hex digits.
  for (const char* bad :
       {"", "900150983cd24fb0d6963f7d28e17f7", "900150983cd24fb0d6963f7d28e17f72a",
        "900150983cd24fb0d6963f7d28e17fxz"}) {
    EXPECT_FALSE(md5_from_hex(bad)) << bad;
  }
}

TEST(BlockIndex, EveryFaultIsRefusedAndNamed) {
  const std::string file = testing::pseudo_random_bytes(2 * kSmallBlock + 10, 5);
  const std::string md5 = testing::md5_hex(file);
  // The file has 32778 bytes, so the index holds blocks of 16384, 16384 and 10 bytes and is 48 + 3
  // * 20 = 108 bytes long.
  const std::string good = block_index_bytes(index_of(file, kSmallBlock, 4096));
  ASSERT_TRUE(parse_block_index(good, file.size(), md5));
  // Overwrites bytes in place and keeps the length, so a row changes just the field it names:
  // version at 8, block size at 12, file size at 16, block count at 40.
  const auto with = [&](std::size_t at, const std::string& bytes) {
    std::string changed = good;
    changed.replace(at, bytes.size(), bytes);
    return changed;
  };
  // A huge file whose count fits its size, in an index of a few blocks.
  const std::uint64_t huge = std::uint64_t{1} << 60;
  // Replaces file size, MD5 and block count in one go. 2^60 / 16384 = 2^46 = 70368744177664 blocks
  // agree with the size, so only the lack of block data can give the index away.
  const std::string huge_header =
      with(16, le(huge, 8) + digest_bytes(md5) + le(huge / kSmallBlock, 8));
  struct Case {
    std::string label;
    std::string bytes;
    std::uint64_t size;
    std::string md5;
    std::size_t max_bytes;
    std::string message;
  };
  // The count of 2^62 is there for overflow: times 16384 it wraps to 0 in 64 bits, so a plain
  // product cannot be trusted to compare. Cutting one byte off the end leaves 59 bytes of entries,
  // hence 2 whole blocks given.
  const std::vector<Case> cases = {
      {"bad magic", with(0, "DRVBLKIY"), file.size(), md5, kMaxBlockIndexBytes,
       "not a block index (bad magic)"},
      {"not an index at all", "[{\"name\": 1}]", file.size(), md5, kMaxBlockIndexBytes,
       "bad magic"},
      {"unknown version", with(8, le(2, 4)), file.size(), md5, kMaxBlockIndexBytes,
       "unknown version 2"},
      {"empty", "", file.size(), md5, kMaxBlockIndexBytes, "truncated"},
      {"in the magic", good.substr(0, 5), file.size(), md5, kMaxBlockIndexBytes, "truncated"},
      {"in the header", good.substr(0, 30), file.size(), md5, kMaxBlockIndexBytes, "truncated"},
      {"after the header", good.substr(0, kBlockIndexHeaderBytes), file.size(), md5,
       kMaxBlockIndexBytes, "truncated: 3 blocks announced, 0 given"},
      {"in a block", good.substr(0, good.size() - 1), file.size(), md5, kMaxBlockIndexBytes,
       "truncated: 3 blocks announced, 2 given"},
      {"bytes after the last block", good + "x", file.size(), md5, kMaxBlockIndexBytes,
       "1 bytes after the last block"},
      {"another size", good, file.size() + 1, md5, kMaxBlockIndexBytes,
       "made for 32778 bytes, the entry has 32779"},
      {"another digest", good, file.size(), testing::md5_hex("other"), kMaxBlockIndexBytes,
       "made for the MD5 " + md5},
      {"an entry digest that is none", good, file.size(), "not hex", kMaxBlockIndexBytes,
       "the entry has not hex"},
      {"block size not allowed", with(12, le(4096, 4)), file.size(), md5, kMaxBlockIndexBytes,
       "block size 4096 is not one of 16384, 65536, 262144"},
      {"block count too small", with(40, le(2, 8)), file.size(), md5, kMaxBlockIndexBytes,
       "2 blocks of 16384 bytes do not cover 32778 bytes"},
      {"huge block count", with(40, le(std::uint64_t{1} << 62, 8)), file.size(), md5,
       kMaxBlockIndexBytes, "do not cover"},
      {"huge file", huge_header, huge, md5, kMaxBlockIndexBytes,
       "truncated: 70368744177664 blocks"},
      {"over the bound", good, file.size(), md5, good.size() - 1, "108 bytes, more than the 107"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto parsed = parse_block_index(c.bytes, c.size, c.md5, c.max_bytes);
    ASSERT_FALSE(parsed);
    EXPECT_THAT(parsed.error(), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace drovanta
