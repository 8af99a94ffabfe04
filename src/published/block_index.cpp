/*
 * Computes the per-block hashes of a file and converts the resulting index to and from its binary
 * form. BlockIndexWriter takes the file's bytes in order, feeds each piece to a weak and a strong
 * hash side by side and closes an entry at every block boundary; finish closes a shorter last
 * block and hands over the index. block_index_bytes writes that index, and parse_block_index reads
 * the same layout back at fixed offsets, so the two must change together. The parser checks
 * lengths before it reads and the block count before it allocates.
 */
#include "published/block_index.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace drovanta {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Writes the lowest `bytes` bytes of the value, least significant first: 0x01020304 in 4 bytes
// becomes 04 03 02 01. Higher bytes are dropped.
void put_le(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The inverse of put_le. It does not check the range: the caller must know that `at + length` lies
// within the bytes.
std::uint64_t get_le(std::string_view bytes, std::size_t at, std::size_t length) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // The cast through uint8_t stops sign extension: where char is signed, a byte 0x80 would
    // otherwise set all the higher bits of the value.
    value |= std::uint64_t(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
  }
  return value;
}

template <std::size_t N>
void put_bytes(std::string& out, const std::array<std::uint8_t, N>& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), N);
}

template <std::size_t N>
std::array<std::uint8_t, N> get_bytes(std::string_view bytes, std::size_t at) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
  return out;
}

std::string md5_hex(const Md5Digest& md5) {
  // sodium_bin2hex also writes a closing NUL, so the buffer needs 33 characters for 16 bytes;
  // pop_back takes the NUL off again.
  std::string hex(md5.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), md5.data(), md5.size());
  hex.pop_back();
  return hex;
}

bool allowed_block_size(std::uint64_t size) {
  return std::find(kBlockSizes.begin(), kBlockSizes.end(), size) != kBlockSizes.end();
}

}  // namespace

// The limits are inclusive: exactly 64 MiB makes 4096 blocks of 16 KiB, and one byte more makes
// 1025 blocks of 64 KiB.
std::uint32_t block_size_for(std::uint64_t file_size) {
  if (file_size <= 64 * kMiB) return kBlockSizes[0];
  if (file_size <= 4096 * kMiB) return kBlockSizes[1];
  return kBlockSizes[2];
}

// Rounds up without adding to file_size first, which could wrap near 2^64. With blocks of 16384
// bytes, 16384 bytes give 1 block, 16385 give 2, and an empty file gives 0. The block size must
// not be zero.
std::uint64_t block_count_for(std::uint64_t file_size, std::uint32_t block_size) {
  return file_size / block_size + (file_size % block_size != 0 ? 1 : 0);
}

RollingChecksum RollingChecksum::of(std::string_view window) {
  RollingChecksum sum;
  sum.add(window);
  return sum;
}

void RollingChecksum::add(std::string_view bytes) {
  // Appending x[0..n) one at a time (a += x; b += a) gives b + n * a + sum of (n - i) * x[i].
  // The two sums below have no chain from byte to byte, so the compiler can use vectors.
  // Only the low 16 bits count, so 16-bit sums that wrap are exact and fill vectors twice as
  // densely as 32-bit ones.
  std::uint16_t sum = 0;
  std::uint16_t weighted = 0;  // sum of i * x[i]
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto x = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[i]));
    sum = static_cast<std::uint16_t>(sum + x);
    weighted = static_cast<std::uint16_t>(weighted + static_cast<std::uint16_t>(i) * x);
  }
  const auto n = static_cast<std::uint32_t>(bytes.size());
  // Must run before a_ changes, as n * a_ counts the bytes already in the window n more times
  // each. Adding 1, 2, 3 to an empty window: sum = 6, weighted = 0 + 2 + 6 = 8, so b = 3 * 6 - 8 =
  // 10, which is 3 * 1 + 2 * 2 + 1 * 3.
  b_ += n * a_ + n * sum - weighted;
  a_ += sum;
}

// `length` must be the window's current length, since the byte that leaves was counted that many
// times in b. Rolling 1, 2, 3 (a = 6, b = 10) on to 2, 3, 4: a = 6 + 4 - 1 = 9, then b = 10 + 9 -
// 3 * 1 = 16. The new a is needed for b, so the order matters; unsigned wrapping is harmless
// modulo 2^16.
void RollingChecksum::roll(std::uint8_t out, std::uint8_t in, std::uint32_t length) {
  a_ += in - std::uint32_t(out);
  b_ += a_ - length * std::uint32_t(out);
}

// Uses the same digest length and absence of a key as the writer's incremental hash, so both give
// equal hashes for equal blocks.
StrongHash strong_hash(std::string_view bytes) {
  StrongHash hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size(), nullptr, 0);
  return hash;
}

std::optional<Md5Digest> md5_from_hex(std::string_view hex) {
  Md5Digest md5{};
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium_hex2bin stops at the first character that is no hex digit and may
  // still report success, so the decoded length and the end position are checked as well.
  if (hex.size() != md5.size() * 2 ||
      sodium_hex2bin(md5.data(), md5.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 ||
      length != md5.size() || end != hex.data() + hex.size()) {
    return std::nullopt;
  }
  return md5;
}

BlockIndexWriter::BlockIndexWriter(std::uint32_t block_size) : block_size_(block_size) {
  // Picks the fastest BLAKE2b code for this processor; safe to call again and from any thread.
  // Without it the portable code still gives the same hashes.
  [[maybe_unused]] const int initialised = sodium_init();
  crypto_generichash_init(&strong_, nullptr, 0, kStrongHashBytes);
}

void BlockIndexWriter::add(std::string_view bytes) {
  total_ += bytes.size();
  while (!bytes.empty()) {
    // Takes no more than the open block still needs. With 16384-byte blocks, a first piece of
    // 20000 bytes is split into 16384, which closes a block, and 3616, which stay open for the
    // next call.
    const std::size_t take = std::min<std::size_t>(bytes.size(), block_size_ - in_block_);
    const std::string_view part = bytes.substr(0, take);
    weak_.add(part);
    crypto_generichash_update(&strong_, reinterpret_cast<const unsigned char*>(part.data()),
                              part.size());
    in_block_ += static_cast<std::uint32_t>(take);
    bytes.remove_prefix(take);
    if (in_block_ == block_size_) end_block();
  }
}

// Records the open block and starts both hashes afresh. The strong state cannot be used again
// after its final call until it is initialised anew.
void BlockIndexWriter::end_block() {
  BlockHashes& block = blocks_.emplace_back();
  block.weak = weak_.value();
  crypto_generichash_final(&strong_, block.strong.data(), block.strong.size());
  crypto_generichash_init(&strong_, nullptr, 0, kStrongHashBytes);
  weak_ = RollingChecksum();
  in_block_ = 0;
}

BlockIndex BlockIndexWriter::finish(const Md5Digest& md5) {
  // Closes a shorter last block. A file that ends on a block boundary, or an empty one, gets no
  // extra entry, in agreement with block_count_for.
  if (in_block_ != 0) end_block();
  return BlockIndex{total_, md5, block_size_, std::move(blocks_)};
}

// Offsets in the result: magic 0, version 8, block size 12, file size 16, MD5 24, block count 40,
// then 20 bytes per block from 48 on.
std::string block_index_bytes(const BlockIndex& index) {
  std::string out;
  out.reserve(kBlockIndexHeaderBytes + index.blocks.size() * kBlockEntryBytes);
  out.append(kBlockIndexMagic);
  put_le(out, kBlockIndexVersion, 4);
  put_le(out, index.block_size, 4);
  put_le(out, index.file_size, 8);
  put_bytes(out, index.md5);
  put_le(out, index.blocks.size(), 8);
  for (const auto& block : index.blocks) {
    put_le(out, block.weak, 4);
    put_bytes(out, block.strong);
  }
  return out;
}

Expected<BlockIndex> parse_block_index(std::string_view bytes,
                                       std::optional<std::uint64_t> expected_size,
                                       std::string_view expected_md5, std::size_t max_bytes) {
  if (bytes.size() > max_bytes) {
    return fail(
        fmt::format("{} bytes, more than the {} a block index may have", bytes.size(), max_bytes));
  }
  // Compares only as much of the magic as was given, so input cut off inside it, such as "DRVB",
  // is reported as truncated below and not as a bad magic.
  if (!kBlockIndexMagic.starts_with(bytes.substr(0, kBlockIndexMagic.size()))) {
    return fail("not a block index (bad magic)");
  }
  // Has to precede the header reads, since get_le and get_bytes do not check the range.
  if (bytes.size() < kBlockIndexHeaderBytes) {
    return fail(fmt::format("truncated: a header of {} bytes needed, {} given",
                            kBlockIndexHeaderBytes, bytes.size()));
  }
  BlockIndex index;
  if (const auto version = get_le(bytes, 8, 4); version != kBlockIndexVersion) {
    return fail(fmt::format("unknown version {}", version));
  }
  index.block_size = static_cast<std::uint32_t>(get_le(bytes, 12, 4));
  index.file_size = get_le(bytes, 16, 8);
  index.md5 = get_bytes<16>(bytes, 24);
  const std::uint64_t count = get_le(bytes, 40, 8);
  // Also keeps a zero block size away from the division in block_count_for.
  if (!allowed_block_size(index.block_size)) {
    return fail(fmt::format("block size {} is not one of {}", index.block_size,
                            fmt::join(kBlockSizes, ", ")));
  }
  if (expected_size && index.file_size != *expected_size) {
    return fail(
        fmt::format("made for {} bytes, the entry has {}", index.file_size, *expected_size));
  }
  // An expected MD5 that is not 32 hex digits is refused here too, so an index is not accepted
  // without a matching digest.
  const auto expected = md5_from_hex(expected_md5);
  if (!expected || *expected != index.md5) {
    return fail(
        fmt::format("made for the MD5 {}, the entry has {}", md5_hex(index.md5), expected_md5));
  }
  if (count != block_count_for(index.file_size, index.block_size)) {
    return fail(fmt::format("{} blocks of {} bytes do not cover {} bytes", count, index.block_size,
                            index.file_size));
  }
  // The count fits the size, which can be huge: compared before anything is multiplied.
  const std::size_t room = (bytes.size() - kBlockIndexHeaderBytes) / kBlockEntryBytes;
  // From here on count is bounded by the bytes really given, so the product below cannot overflow
  // and resize cannot ask for more entries than were received. With 45 bytes after the header,
  // room is 2: a count of 3 is truncated, a count of 2 leaves 5 bytes over and fails below.
  if (count > room) {
    return fail(fmt::format("truncated: {} blocks announced, {} given", count, room));
  }
  const std::size_t end = kBlockIndexHeaderBytes + count * kBlockEntryBytes;
  if (bytes.size() != end) {
    return fail(fmt::format("{} bytes after the last block", bytes.size() - end));
  }
  index.blocks.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kBlockIndexHeaderBytes + i * kBlockEntryBytes;
    index.blocks[i].weak = static_cast<std::uint32_t>(get_le(bytes, at, 4));
    index.blocks[i].strong = get_bytes<kStrongHashBytes>(bytes, at + 4);
  }
  return index;
}

}  // namespace drovanta
