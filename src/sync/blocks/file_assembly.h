#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "digest/background_md5.h"
#include "platform/file_io.h"
#include "sync/blocks/block_match.h"

namespace drovanta {

// A stretch of the new file: copied from the old file at `old_offset`, or fetched when none.
struct AssemblySegment {
  std::uint64_t begin = 0;
  std::uint64_t length = 0;
  std::optional<std::uint64_t> old_offset;
  bool operator==(const AssemblySegment&) const = default;
};

// The new file as stretches in order: neighbouring blocks that lie next to each other in the
// old file become one copy, neighbouring missing blocks one fetch.
std::vector<AssemblySegment> assembly_plan(const BlockSources& sources, std::uint64_t file_size);

// Told how many bytes of the new file are written; `tell_page` every few MiB of copying.
using AssemblyProgress = std::function<void(std::uint64_t written, bool tell_page)>;

// The new file written in order into a file of its own, from the old file's stretches and the
// bytes that arrive for the others, its MD5 computed on the way.
class FileAssembly {
 public:
  FileAssembly(std::vector<AssemblySegment> plan, RegularFile old_file, RegularFile out,
               std::unique_ptr<Md5> md5, AssemblyProgress progress);

  std::uint64_t position() const { return position_; }
  std::uint64_t reused() const { return reused_; }

  // Takes bytes of the new file that arrived; what lies before them comes from the old file.
  // Bytes already written are skipped, so a server may send more than was asked for.
  Expected<void> place(std::uint64_t offset, std::string_view bytes);

  // Copies the reused bytes up to `offset`; fails when a needed byte is not in the old file.
  Expected<void> copy_until(std::uint64_t offset);

  // Copies what is left and returns the new file's MD5.
  Expected<Md5Digest> finish(std::uint64_t file_size);

 private:
  Expected<void> read_fully(char* buffer, std::size_t length);
  Expected<void> write(std::string bytes);

  std::vector<AssemblySegment> plan_;
  RegularFile old_;
  RegularFile out_;
  BackgroundMd5 md5_;
  AssemblyProgress progress_;
  std::size_t segment_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t reused_ = 0;
};

}  // namespace drovanta
