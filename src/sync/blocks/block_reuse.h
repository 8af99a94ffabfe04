#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>

#include "common/expected.h"
#include "net/retry_policy.h"
#include "platform/services.h"
#include "published/file_manifest.h"
#include "sync/download_phase.h"

namespace drovanta {

// Where the new file is assembled, beside the old one; a run that was killed leaves it for the
// next one to overwrite.
std::filesystem::path assembly_path(const std::filesystem::path& path);

// Whether the file at `path` (of `old_size` bytes) is an old copy of the entry that a new one
// is written beside until that is whole: the file a rebuild from blocks would start from.
bool keeps_old_copy(const FileManifest& entry, std::uint64_t old_size);

// Where a whole download of the entry goes so that the old copy at `path` survives a failed
// transfer: beside it, at assembly_path. None: straight into `path` (no old copy worth keeping,
// or the manifest names a game file at that place).
std::optional<std::filesystem::path> download_beside(const FileManifest& entry,
                                                     const std::filesystem::path& path,
                                                     const DownloadPhase& phase);

// Tries to build the entry's new content from the blocks of the old file at `path`, for an entry
// large enough to be worth it. The entry's block index is fetched from its URL followed by
// ".blocks"; the blocks the old file holds are copied and the others fetched with Range requests,
// into a file beside it that replaces it only when the whole file's MD5 is the entry's.
// Returns true when the file at `path` is now the entry's; false when it was left as it was and
// the whole file is to be downloaded (no index, a failure, a wrong result: the reason is logged).
// Fails only when the transfer was cancelled. Reused bytes count as progress, never as speed.
// The range requests' failures count on `streak`, which the whole download that may follow
// goes on with: one patience per file.
Expected<bool> rebuild_from_blocks(const FileManifest& entry, const std::filesystem::path& path,
                                   DownloadPhase& phase, EventSink& events, RetryStreak& streak,
                                   std::stop_token stop);

}  // namespace drovanta
