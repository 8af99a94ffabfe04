#include "sync/blocks/block_match.h"

#include <sodium.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace drovanta {
namespace {

// The weak checksums of the full blocks, sorted, each with its block number, and a bit per
// hashed checksum value: where the file changed, the window moves on byte by byte, and most
// offsets are turned down by one bit rather than a search.
class WeakTable {
 public:
  WeakTable(const BlockIndex& index, std::uint64_t full_blocks) {
    entries_.reserve(full_blocks);
    for (std::uint64_t block = 0; block < full_blocks; ++block) {
      const std::uint32_t weak = index.blocks[block].weak;
      entries_.emplace_back(weak, static_cast<std::uint32_t>(block));
      bits_[bit_of(weak) / 64] |= std::uint64_t{1} << (bit_of(weak) % 64);
    }
    std::sort(entries_.begin(), entries_.end());
  }

  // The blocks whose weak checksum is `weak`.
  std::span<const std::pair<std::uint32_t, std::uint32_t>> blocks_with(std::uint32_t weak) const {
    if ((bits_[bit_of(weak) / 64] >> (bit_of(weak) % 64) & 1) == 0) return {};
    auto [first, last] =
        std::equal_range(entries_.begin(), entries_.end(), std::make_pair(weak, 0u),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    return {first, last};
  }

 private:
  static constexpr unsigned kBitsLog2 = 20;  // 128 KiB of bits: few false hits below 64k blocks
  static std::uint32_t bit_of(std::uint32_t weak) {
    return (weak * 0x9E3779B1u) >> (32 - kBitsLog2);
  }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries_;
  std::vector<std::uint64_t> bits_ = std::vector<std::uint64_t>((1u << kBitsLog2) / 64);
};

// The old file as a window that moves on: the bytes from `start` on, read as needed.
class OldFileWindow {
 public:
  // Reads `piece` bytes at a time and keeps `history` bytes before the offset last asked for.
  OldFileWindow(const OldFileReader& read, std::size_t piece, std::size_t history)
      : read_(read), piece_(piece), history_(history) {}

  // Makes at least `length` bytes from `offset` available when the file has them; false at its
  // end. Offsets never go back by more than the history.
  Expected<bool> ensure(std::uint64_t offset, std::size_t length) {
    if (offset > start_ + history_ + piece_) {
      const auto drop = static_cast<std::size_t>(offset - history_ - start_);
      bytes_.erase(0, drop);
      start_ += drop;
    }
    while (start_ + bytes_.size() < offset + length && !ended_) {
      const std::size_t old_size = bytes_.size();
      bytes_.resize(old_size + piece_);
      auto got = read_(bytes_.data() + old_size, piece_);
      if (!got) return got.failure();
      bytes_.resize(old_size + *got);
      if (*got == 0) ended_ = true;
    }
    return start_ + bytes_.size() >= offset + length;
  }

  std::string_view at(std::uint64_t offset, std::size_t length) const {
    return std::string_view(bytes_).substr(static_cast<std::size_t>(offset - start_), length);
  }
  std::uint8_t byte(std::uint64_t offset) const {
    return static_cast<std::uint8_t>(bytes_[static_cast<std::size_t>(offset - start_)]);
  }
  bool ended() const { return ended_; }
  std::uint64_t end() const { return start_ + bytes_.size(); }

 private:
  const OldFileReader& read_;
  const std::size_t piece_;
  const std::size_t history_;
  std::uint64_t start_ = 0;
  std::string bytes_;
  bool ended_ = false;
};

// Records `offset` for every unplaced full block whose hashes the window has; true when any.
bool place_window(const BlockIndex& index, const WeakTable& table, std::uint32_t weak,
                  std::string_view window, std::uint64_t offset, BlockSources& sources) {
  const auto candidates = table.blocks_with(weak);
  if (candidates.empty()) return false;
  const StrongHash strong = strong_hash(window);
  bool placed = false;
  for (const auto& [candidate_weak, block] : candidates) {
    if (index.blocks[block].strong != strong) continue;
    placed = true;
    if (!sources.old_offsets[block]) sources.old_offsets[block] = offset;
  }
  return placed;
}

}  // namespace

std::uint64_t BlockSources::reusable_bytes(std::uint64_t file_size) const {
  std::uint64_t bytes = 0;
  for (std::size_t block = 0; block < old_offsets.size(); ++block) {
    if (!old_offsets[block]) continue;
    const std::uint64_t begin = std::uint64_t{block} * block_size;
    bytes += std::min<std::uint64_t>(block_size, file_size - begin);
  }
  return bytes;
}

void add_found_blocks(BlockSources& into, const BlockSources& other) {
  for (std::size_t block = 0; block < into.old_offsets.size(); ++block) {
    if (!into.old_offsets[block]) into.old_offsets[block] = other.old_offsets[block];
  }
}

Expected<BlockSources> find_reusable_blocks(const BlockIndex& index, const OldFileReader& read_old,
                                            OldFilePart part) {
  // Picks the fastest BLAKE2b code for this processor (the portable one is far slower); safe to
  // call again and from any thread.
  [[maybe_unused]] const int initialised = sodium_init();
  const std::uint32_t n = index.block_size;
  BlockSources sources{n, std::vector<std::optional<std::uint64_t>>(index.blocks.size())};
  if (index.blocks.empty() || n == 0) return sources;
  const std::uint64_t last_block = index.blocks.size() - 1;
  const auto last_length =
      static_cast<std::size_t>(index.file_size - last_block * std::uint64_t{n});
  const bool short_tail = last_length < n;
  const std::uint64_t full_blocks = short_tail ? last_block : index.blocks.size();
  const WeakTable table(index, full_blocks);

  OldFileWindow old(read_old, 2 * std::size_t{n}, n);
  const BlockHashes* tail = short_tail ? &index.blocks[last_block] : nullptr;
  auto try_tail = [&](std::uint64_t offset) -> Expected<void> {
    if (!tail || sources.old_offsets[last_block]) return {};
    auto available = old.ensure(offset, last_length);
    if (!available) return available.failure();
    if (!*available) return {};
    const std::string_view window = old.at(offset, last_length);
    if (RollingChecksum::of(window).value() == tail->weak && strong_hash(window) == tail->strong) {
      sources.old_offsets[last_block] = part.first + offset;
    }
    return {};
  };

  std::uint64_t offset = 0;
  std::optional<RollingChecksum> weak;
  for (;;) {
    if (part.end && part.first + offset >= *part.end) return sources;
    auto available = old.ensure(offset, n);
    if (!available) return available.failure();
    if (!*available) break;
    if (!weak) weak = RollingChecksum::of(old.at(offset, n));
    const std::string_view window = old.at(offset, n);
    if (place_window(index, table, weak->value(), window, part.first + offset, sources)) {
      // The block after the one before a short tail may be that tail.
      if (full_blocks > 0 && sources.old_offsets[full_blocks - 1] == part.first + offset) {
        if (auto tried = try_tail(offset + n); !tried) return tried.failure();
      }
      offset += n;
      weak.reset();
      continue;
    }
    auto next = old.ensure(offset + 1, n);
    if (!next) return next.failure();
    if (!*next) break;
    weak->roll(old.byte(offset), old.byte(offset + n), n);
    ++offset;
  }
  // A tail that the old file ends with, wherever the rest went.
  while (!old.ended()) {
    auto more = old.ensure(old.end(), 1);
    if (!more) return more.failure();
  }
  if (tail && old.end() >= last_length) {
    if (auto tried = try_tail(old.end() - last_length); !tried) return tried.failure();
  }
  return sources;
}

}  // namespace drovanta
