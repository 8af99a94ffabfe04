#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include "common/expected.h"
#include "platform/services.h"
#include "sync/block_match.h"
#include "sync/download_phase.h"
#include "sync/file_manifest.h"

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

// Where the new file is assembled, beside the old one; a run that was killed leaves it for the
// next one to overwrite.
std::filesystem::path assembly_path(const std::filesystem::path& path);

// Tries to build the entry's new content from the blocks of the old file at `path`, for an entry
// large enough to be worth it. The entry's block index is fetched from its URL followed by
// ".blocks"; the blocks the old file holds are copied and the others fetched with Range requests,
// into a file beside it that replaces it only when the whole file's MD5 is the entry's.
// Returns true when the file at `path` is now the entry's; false when it was left as it was and
// the whole file is to be downloaded (no index, a failure, a wrong result: the reason is logged).
// Fails only when the transfer was cancelled. Reused bytes count as progress, never as speed.
Expected<bool> rebuild_from_blocks(const FileManifest& entry, const std::filesystem::path& path,
                                   DownloadPhase& phase, EventSink& events, std::stop_token stop);

}  // namespace drovanta
