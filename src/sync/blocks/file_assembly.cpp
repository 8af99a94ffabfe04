/*
 * Builds a new file in order from stretches of an old one and bytes that arrive from elsewhere.
 * assembly_plan turns the per-block matches into merged segments, which FileAssembly then walks
 * from front to back. Both copied and arriving bytes go through write, which keeps the output,
 * position_ and the MD5 in step. Callers hand over arriving bytes in ascending order through
 * place, then call finish once.
 */
#include "sync/blocks/file_assembly.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace drovanta {
namespace {

constexpr std::size_t kCopyPieceBytes = 1024 * 1024;
// How often copying tells the page how far the file is.
constexpr std::uint64_t kCopyProgressBytes = 16 * 1024 * 1024;

}  // namespace

// With blocks of 4 bytes, a file of 10 and old offsets {8, 12, none}, the first two blocks merge
// into {0, 8, 8} because 8 + 4 = 12, and the last becomes {8, 2, none}, cut short at the end of
// the file.
std::vector<AssemblySegment> assembly_plan(const BlockSources& sources, std::uint64_t file_size) {
  std::vector<AssemblySegment> plan;
  for (std::size_t block = 0; block < sources.old_offsets.size(); ++block) {
    const std::uint64_t begin = std::uint64_t{block} * sources.block_size;
    if (begin >= file_size) break;
    const std::uint64_t length = std::min<std::uint64_t>(sources.block_size, file_size - begin);
    const auto& old_offset = sources.old_offsets[block];
    if (!plan.empty()) {
      AssemblySegment& last = plan.back();
      const bool both_missing = !last.old_offset && !old_offset;
      const bool old_continues =
          last.old_offset && old_offset && *last.old_offset + last.length == *old_offset;
      if (both_missing || old_continues) {
        last.length += length;
        continue;
      }
    }
    plan.push_back({begin, length, old_offset});
  }
  return plan;
}

FileAssembly::FileAssembly(std::vector<AssemblySegment> plan, RegularFile old_file, RegularFile out,
                           std::unique_ptr<Md5> md5, AssemblyProgress progress)
    : plan_(std::move(plan)),
      old_(std::move(old_file)),
      out_(std::move(out)),
      md5_(std::move(md5)),
      progress_(std::move(progress)) {}

Expected<void> FileAssembly::place(std::uint64_t offset, std::string_view bytes) {
  if (offset + bytes.size() <= position_) return {};
  if (offset > position_) {
    if (auto copied = copy_until(offset); !copied) return copied;
  }
  // At position 100, 30 bytes for offset 90 lose their first 10 and the other 20 are written.
  // After a copy the position equals the offset, so nothing is dropped.
  bytes.remove_prefix(static_cast<std::size_t>(position_ - offset));
  if (auto written = write(std::string(bytes)); !written) return written;
  progress_(position_, false);
  return {};
}

Expected<void> FileAssembly::copy_until(std::uint64_t offset) {
  std::uint64_t reported = position_;
  while (position_ < offset) {
    while (plan_[segment_].begin + plan_[segment_].length <= position_) ++segment_;
    const AssemblySegment& segment = plan_[segment_];
    if (!segment.old_offset) {
      return fail(fmt::format("the server skipped bytes from {} on", position_));
    }
    const std::uint64_t until = std::min(offset, segment.begin + segment.length);
    // Copying may resume inside a segment: one that begins at 100 with old offset 500 is read from
    // 530 when the position is 130.
    if (auto sought = old_.seek(*segment.old_offset + (position_ - segment.begin)); !sought) {
      return fail("cannot read the old file: " + sought.error());
    }
    while (position_ < until) {
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(until - position_, kCopyPieceBytes));
      std::string buffer = md5_.spare();
      buffer.resize(length);
      auto got = read_fully(buffer.data(), length);
      if (!got) return got;
      reused_ += length;
      if (auto written = write(std::move(buffer)); !written) return written;
      progress_(position_, false);
      if (position_ - reported >= kCopyProgressBytes) {
        progress_(position_, true);
        reported = position_;
      }
    }
  }
  return {};
}

// As for a downloaded file, the next run's check is what finds a file that did not reach the
// disk whole, so the file is not flushed here (a GiB would cost seconds of waiting for the disk).
Expected<Md5Digest> FileAssembly::finish(std::uint64_t file_size) {
  if (auto copied = copy_until(file_size); !copied) return copied.failure();
  // Both files are released before the digest is taken, so the assembly holds neither once the
  // caller has the result.
  out_ = RegularFile();
  old_ = RegularFile();
  return md5_.finish();
}

Expected<void> FileAssembly::read_fully(char* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    auto got = old_.read(buffer + done, length - done);
    if (!got) return fail("cannot read the old file: " + got.error());
    // A read may return fewer bytes than asked for, hence the loop; zero means the end of the
    // file, and without this check the loop would never finish.
    if (*got == 0) return fail("the old file became shorter");
    done += *got;
  }
  return {};
}

Expected<void> FileAssembly::write(std::string bytes) {
  if (auto written = out_.write_all(bytes); !written) {
    return fail("cannot write the new file: " + written.error());
  }
  // The size is counted before the buffer is moved away, and only after the write succeeded, so a
  // failed write advances neither the position nor the digest.
  position_ += bytes.size();
  md5_.push(std::move(bytes));
  return {};
}

}  // namespace drovanta
