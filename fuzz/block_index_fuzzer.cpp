// Feeds arbitrary bytes to the block index reader as a launcher would, with the entry's size and
// MD5 taken from the bytes' own header so that the fuzzer reaches past those checks, and checks
// what an accepted index promises: its blocks cover the size exactly, writing it gives the same
// bytes, and the same bytes are refused for another entry or under a smaller bound.
#include <cstdint>
#include <string>
#include <string_view>

#include "published/block_index.h"
#include "require.h"

namespace {

using namespace drovanta;

std::uint64_t le64(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    value |= std::uint64_t(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// The size and MD5 digits the header claims, or an empty file's when there is no header.
std::pair<std::uint64_t, std::string> claimed_entry(std::string_view bytes) {
  if (bytes.size() < kBlockIndexHeaderBytes) return {0, "d41d8cd98f00b204e9800998ecf8427e"};
  std::string hex(33, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data() + 24),
                 16);
  hex.pop_back();
  return {le64(bytes, 16), hex};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto [file_size, md5] = claimed_entry(bytes);
  auto index = parse_block_index(bytes, file_size, md5);
  if (!index) {
    require(!index.error().empty(), "a refusal says why");
    return 0;
  }
  require(index->file_size == file_size, "the entry's size");
  require(index->blocks.size() == block_count_for(file_size, index->block_size),
          "the blocks cover the size");
  require(block_index_bytes(*index) == bytes, "written again, the same bytes");
  require(!parse_block_index(bytes, file_size + 1, md5), "another size is refused");
  require(!parse_block_index(bytes, file_size, md5, bytes.size() - 1), "the bound holds");
  return 0;
}
