/*
 * Finds, writes, reads and filters out block index files, which are tied to their files by name
 * alone: the entry's name plus one suffix. A caller first builds the path and then hands it to the
 * writer or to the bounded reader. Two filters keep indexes out of a listing: one is a test on
 * paths, by suffix and resolved location, the other works on a finished list and also looks at a
 * file's first bytes.
 */
#include "manifest_tool/block_files.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/utf8_path.h"
#include "manifest_tool/output_file.h"
#include "platform/file_io.h"
#include "platform/file_links.h"
#include "published/block_index.h"
#include "published/install_path.h"

namespace drovanta {

namespace fs = std::filesystem;

fs::path block_index_path(const fs::path& blocks_dir, const std::string& name) {
  return install_path(utf8_from_path(blocks_dir), name + std::string(kBlockIndexSuffix));
}

Expected<void> write_block_index(const fs::path& path, std::string_view bytes) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return fail(error.message());
  return write_output(path, bytes);
}

Expected<std::string> read_block_index(const fs::path& path, std::size_t max_bytes) {
  auto file = RegularFile::open_for_reading(path);
  if (!file) return file.failure();
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return fail(error.message());
  // One byte more than expected tells a file that is too large, or grew, without reading it all.
  std::string bytes(std::min<std::uintmax_t>(size, max_bytes) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    auto got = file->read(bytes.data() + filled, bytes.size() - filled);
    if (!got) return got.failure();
    if (*got == 0) break;
    filled += *got;
    if (filled == bytes.size()) {
      if (filled > max_bytes) {
        return fail(fmt::format("more than the {} bytes a block index may have", max_bytes));
      }
      // Reached when the file gave more than its measured size. With max_bytes 100 and a measured
      // 10, the buffer goes 11, 22, 44, 88, 101, and filling 101 fails above.
      bytes.resize(std::min(filled * 2, max_bytes + 1));
    }
  }
  bytes.resize(filled);
  return bytes;
}

SkipTest block_indexes_inside(const fs::path& folder) {
  auto resolved = resolved_path(folder);
  if (!resolved) return {};
  return [root = *resolved](const fs::path& path) {
    return utf8_from_path(path.filename()).ends_with(kBlockIndexSuffix) && is_inside(path, root);
  };
}

namespace {

bool begins_as_block_index(const fs::path& path) {
  auto file = RegularFile::open_for_reading(path);
  if (!file) return false;
  std::string head(kBlockIndexMagic.size(), '\0');
  std::size_t filled = 0;
  while (filled < head.size()) {
    auto got = file->read(head.data() + filled, head.size() - filled);
    // A file shorter than the magic ends here, and so does one that cannot be read: neither counts
    // as an index, so both stay in the list.
    if (!got || *got == 0) return false;
    filled += *got;
  }
  return head == kBlockIndexMagic;
}

}  // namespace

std::vector<std::string> take_block_indexes_of_files(std::vector<TreeFile>& files) {
  std::set<std::string_view> names;
  // The views point into the names in `files`, so nothing may be moved out of it until the search
  // is over; the second loop does that. "a.pak.blocks" is a candidate when "a.pak" is listed too.
  for (const auto& file : files) names.insert(file.name);
  std::vector<bool> is_index(files.size(), false);
  std::vector<std::string> taken;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i].name;
    if (!name.ends_with(kBlockIndexSuffix)) continue;
    const std::string_view indexed(name.data(), name.size() - kBlockIndexSuffix.size());
    if (names.count(indexed) == 0 || !begins_as_block_index(files[i].path)) continue;
    is_index[i] = true;
    taken.push_back(name);
  }
  std::vector<TreeFile> kept;
  kept.reserve(files.size() - taken.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!is_index[i]) kept.push_back(std::move(files[i]));
  }
  files = std::move(kept);
  std::sort(taken.begin(), taken.end());
  return taken;
}

SkipTest either_skip(SkipTest first, SkipTest second) {
  // An empty test cannot be called, so it is dropped here rather than wrapped.
  if (!first) return second;
  if (!second) return first;
  return [first = std::move(first), second = std::move(second)](const fs::path& path) {
    return first(path) || second(path);
  };
}

}  // namespace drovanta
