#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "platform/md5.h"

// The block index of one game file: per fixed-size block a weak rolling checksum and a strong
// hash, so that a copy of the file that differs in places can be told which blocks it already
// holds. The format is described byte by byte in docs/block-index.md.
namespace drovanta {

inline constexpr std::string_view kBlockIndexMagic = "DRVBLKIX";
inline constexpr std::uint32_t kBlockIndexVersion = 1;
// Magic, version, block size, file size, MD5, block count.
inline constexpr std::size_t kBlockIndexHeaderBytes = 8 + 4 + 4 + 8 + 16 + 8;
inline constexpr std::size_t kStrongHashBytes = 16;
// Weak checksum and strong hash of one block.
inline constexpr std::size_t kBlockEntryBytes = 4 + kStrongHashBytes;
inline constexpr std::array<std::uint32_t, 3> kBlockSizes = {16 * 1024, 64 * 1024, 256 * 1024};
// What a reader accepts at most: the index of a file of about 50 GiB.
inline constexpr std::size_t kMaxBlockIndexBytes = 4 * 1024 * 1024;
// Files from this size on get an index by default.
inline constexpr std::uint64_t kDefaultBlockThreshold = 4 * 1024 * 1024;

// The block size for a file: 16 KiB up to 64 MiB, 64 KiB up to 4 GiB, 256 KiB beyond.
std::uint32_t block_size_for(std::uint64_t file_size);

// How many blocks of `block_size` bytes cover `file_size` bytes, the last one possibly shorter.
std::uint64_t block_count_for(std::uint64_t file_size, std::uint32_t block_size);

// The rsync-style weak checksum of a window of bytes x[0..n): a = sum of x[i], b = sum of
// (n - i) * x[i], both modulo 2^16; the value is a + b * 2^16. Moving the window one byte on
// costs O(1) (roll), so a reader can test every offset of a file against the index.
class RollingChecksum {
 public:
  static RollingChecksum of(std::string_view window);

  // Appends bytes to the window.
  void add(std::string_view bytes);
  // Moves a window of `length` bytes one byte on: `out` leaves at the front, `in` comes in at
  // the back.
  void roll(std::uint8_t out, std::uint8_t in, std::uint32_t length);
  std::uint32_t value() const { return (a_ & 0xffff) | (b_ << 16); }

 private:
  std::uint32_t a_ = 0;
  std::uint32_t b_ = 0;
};

using StrongHash = std::array<std::uint8_t, kStrongHashBytes>;

// BLAKE2b with a 16-byte digest and no key (libsodium's crypto_generichash).
StrongHash strong_hash(std::string_view bytes);

struct BlockHashes {
  std::uint32_t weak = 0;
  StrongHash strong{};
  bool operator==(const BlockHashes&) const = default;
};

struct BlockIndex {
  std::uint64_t file_size = 0;
  Md5Digest md5{};
  std::uint32_t block_size = 0;
  std::vector<BlockHashes> blocks;
};

// The 16 bytes of an MD5 written as 32 hexadecimal digits, either case.
std::optional<Md5Digest> md5_from_hex(std::string_view hex);

// Builds the index of a file from its bytes, given in pieces of any length in file order (the
// pieces the MD5 is computed from). Memory: one entry per finished block.
class BlockIndexWriter {
 public:
  explicit BlockIndexWriter(std::uint32_t block_size);

  void add(std::string_view bytes);
  // The index of every byte given, with the file's MD5; the writer is spent afterwards.
  BlockIndex finish(const Md5Digest& md5);

 private:
  void end_block();

  std::uint32_t block_size_;
  std::uint64_t total_ = 0;
  std::uint32_t in_block_ = 0;
  RollingChecksum weak_;
  crypto_generichash_state strong_;
  std::vector<BlockHashes> blocks_;
};

// The index in its file form, little-endian throughout.
std::string block_index_bytes(const BlockIndex& index);

// Reads an index fetched or found for a manifest entry. Fails with what is wrong: larger than
// `max_bytes`, truncated, bad magic, unknown version, a block size not allowed, made for another
// size (when one is expected) or MD5 than the entry's, a block count that does not fit the size,
// bytes after the last block.
Expected<BlockIndex> parse_block_index(std::string_view bytes,
                                       std::optional<std::uint64_t> expected_size,
                                       std::string_view expected_md5,
                                       std::size_t max_bytes = kMaxBlockIndexBytes);

}  // namespace drovanta
