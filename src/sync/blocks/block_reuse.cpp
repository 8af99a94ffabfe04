/*
 * Brings an outdated file up to date by copying the blocks it already holds and fetching only the
 * others. The published block index is fetched first, the old file is scanned against it, and the
 * offsets found become a plan that is written in order into a file beside the old one, which it
 * replaces once the MD5 matches. A step that cannot go on hands back a NoReuse, which ends either
 * as a cancellation or as `false`, the sign to download the whole file. Requests resume from the
 * assembly's position, which is the state that the attempts share.
 */
#include "sync/blocks/block_reuse.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "net/attempts.h"
#include "net/download_control.h"
#include "net/range_body.h"
#include "net/retry_policy.h"
#include "net/server_wait.h"
#include "platform/diag.h"
#include "platform/file_io.h"
#include "platform/md5.h"
#include "published/block_index.h"
#include "sync/blocks/file_assembly.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAssemblySuffix = ".rebuilding";
// Ranges asked for in one request when the server answers several at once.
constexpr std::size_t kMaxRangesPerRequest = 64;
// From this size on the old file is scanned in two halves at once.
constexpr std::uint64_t kScanInHalvesBytes = 64 * 1024 * 1024;

// Half-open, so its length is end - begin, and a segment at 100 of length 50 becomes 100 to 150.
struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // one past the last byte
};

// Why the whole file is downloaded after all; an empty reason with `cancelled` set means stop.
struct NoReuse {
  std::string reason;
  bool cancelled = false;
};

// A step's result or the reason there is none. Callers look for the NoReuse first and return on
// it, since std::get for the other type would throw.
template <typename T>
using Step = std::variant<T, NoReuse>;

constexpr const char* kNothingAnswered = "the server's answer held none of the bytes asked for";

// Keeps the plan's order, so the ranges rise through the file and next_ranges can cut them at a
// single position.
std::vector<ByteRange> missing_ranges(const std::vector<AssemblySegment>& plan) {
  std::vector<ByteRange> ranges;
  for (const AssemblySegment& segment : plan) {
    if (!segment.old_offset) ranges.push_back({segment.begin, segment.begin + segment.length});
  }
  return ranges;
}

// The next ranges still to fetch from `position` on, at most `most` of them.
std::vector<ByteRange> next_ranges(const std::vector<ByteRange>& missing, std::uint64_t position,
                                   std::size_t most) {
  std::vector<ByteRange> next;
  for (const ByteRange& range : missing) {
    // With 100-200 and 300-400 missing (ends excluded) and the position at 150, the first range is
    // cut to 150-200 and the second stays whole. At position 200 the first one drops out.
    if (range.end <= position) continue;
    next.push_back({std::max(range.begin, position), range.end});
    // Tested after a push, so `most` must be at least 1; a 0 would never match and would let the
    // whole list through.
    if (next.size() == most) break;
  }
  return next;
}

// HTTP counts the last byte in, hence the end - 1: the ranges 0-100 and 300-400 become "Range:
// bytes=0-99,300-399". An empty range must not get here, as its last byte would come before its
// first.
std::string range_header(const std::vector<ByteRange>& ranges) {
  std::string header = "Range: bytes=";
  for (const ByteRange& range : ranges) {
    if (header.back() != '=') header += ',';
    header += fmt::format("{}-{}", range.begin, range.end - 1);
  }
  return header;
}

// Fetches the entry's block index; none, with the reason, when there is no usable one.
Step<BlockIndex> fetch_index(const FileManifest& entry, DownloadPhase& phase,
                             std::stop_token stop) {
  const SmallBody body = fetch_small_body(*phase.client, entry.url + ".blocks", kMaxBlockIndexBytes,
                                          kSingleAttempt, RetryWatch{nullptr, nullptr, stop});
  // Asked before the body is judged: a stopped fetch may also carry a failure, and taking that as
  // the reason would start a whole download instead of ending the transfer.
  if (stop.stop_requested()) return NoReuse{"", true};
  if (body.refused_status)
    return NoReuse{"no block index (" + status_text(*body.refused_status) + ")"};
  if (body.too_large) return NoReuse{"its block index is too large"};
  if (body.failure)
    return NoReuse{"its block index could not be fetched: " + body.failure->message};
  // The MD5 names the content; the entry's size is only a figure for the totals, so the index
  // says how long the file is.
  auto index = parse_block_index(body.bytes, std::nullopt, entry.md5);
  if (!index) return NoReuse{"its block index is unusable: " + index.error()};
  return std::move(*index);
}

// Opens the file anew for each call, so two scans running at once each have a read position of
// their own. The seek matches what find_reusable_blocks expects, which adds part.first to the
// offsets it counts from the reader's start.
Expected<BlockSources> scan_part(const BlockIndex& index, const fs::path& path, OldFilePart part,
                                 std::stop_token stop) {
  auto old_file = RegularFile::open_for_reading(path);
  if (!old_file) return old_file.failure();
  if (auto sought = old_file->seek(part.first); !sought) return sought.failure();
  auto read = [&](char* buffer, std::size_t size) -> Expected<std::size_t> {
    // The scan has no stop token of its own, so a stop reaches it as a failed read; scan_old_file
    // then tests the token before it looks at the error.
    if (stop.stop_requested()) return fail(kDownloadCancelled);
    return old_file->read(buffer, size);
  };
  return find_reusable_blocks(index, read, part);
}

// A large old file is scanned in two halves at once: the scan is bound by the processor.
Step<BlockSources> scan_old_file(const BlockIndex& index, const fs::path& path,
                                 std::uint64_t old_size, std::stop_token stop) {
  const bool halves = old_size >= kScanInHalvesBytes;
  // A file of 100 MiB is split at 50 MiB. The first scan tests windows that start below that point
  // and reads past it to complete the last of them, so a block lying across the middle is still
  // found.
  const std::uint64_t middle = halves ? old_size / 2 : old_size;
  // Written by the second thread and read only after the join, so it needs no lock.
  Expected<BlockSources> second = fail("not scanned");
  std::thread second_half;
  if (halves) {
    second_half = std::thread([&] {
      second = scan_part(index, path, OldFilePart{middle, std::nullopt}, stop);
    });
  }
  auto first = scan_part(index, path, halves ? OldFilePart{0, middle} : OldFilePart{}, stop);
  // Joined before any return: the thread works on this function's locals by reference, and
  // destroying a joinable std::thread ends the program.
  if (second_half.joinable()) second_half.join();
  if (stop.stop_requested()) return NoReuse{"", true};
  if (!first) return NoReuse{"cannot read the old file: " + first.error()};
  if (halves) {
    if (!second) return NoReuse{"cannot read the old file: " + second.error()};
    // Where both halves hold a block, the first half's offset stays. The short last block can come
    // from the second half, the part without an end.
    add_found_blocks(*first, *second);
  }
  return std::move(*first);
}

// How one request for ranges ended.
struct RangeAttempt {
  std::optional<std::string> failure;  // none: the body arrived whole
  bool transient = false;
  bool one_range_only = false;  // asked for several, the server sent one
  HttpFailureKind kind = HttpFailureKind::Request;
  long refused_status = 0;  // the status of an answer that was not a part of the file
  std::optional<std::chrono::seconds> retry_after;
};

// Fetches the missing ranges of one file into its assembly, over as many requests as it takes. It
// keeps references to the entry, assembly, phase and progress, all of which must outlive it.
class Rebuild {
 public:
  Rebuild(const FileManifest& entry, std::uint64_t file_size, FileAssembly& assembly,
          std::vector<ByteRange> missing, DownloadPhase& phase, FileProgress& progress,
          std::stop_token stop)
      : entry_(entry),
        file_size_(file_size),
        assembly_(assembly),
        missing_(std::move(missing)),
        phase_(phase),
        progress_(progress),
        stop_(std::move(stop)) {}

  // Fetches every missing range, trying again as a transfer does, on the file's streak. The new
  // file is written in order, so its position is the most it has held: only passing it counts
  // as progress.
  std::optional<NoReuse> fetch_missing(RetryStreak& streak) {
    if (next_ranges(missing_, assembly_.position(), 1).empty()) return std::nullopt;
    std::size_t most = kMaxRangesPerRequest;
    const RetryWatch watch{&progress_.events(), phase_.control, stop_};
    const AttemptTarget target{entry_.name, "Attempt failed for blocks of " + entry_.name, false};
    const auto result = run_attempts(streak, watch, target, [&](const AttemptScope& scope) {
      const std::uint64_t before = assembly_.position();
      // Worked out afresh for each attempt, so a request after a broken one begins at the first
      // missing byte not yet written rather than at the start of the list.
      const auto ranges = next_ranges(missing_, before, most);
      if (ranges.empty()) return AttemptOutcome{};
      const RangeAttempt end = attempt(ranges, scope);
      const bool moved = assembly_.position() > before;
      // Stays at 1 for the remaining attempts, since a server that sent one part for several
      // ranges would leave the others unanswered each time.
      if (end.one_range_only) most = 1;
      AttemptOutcome outcome;
      if (!end.failure) {
        // An answer that ended well but moved nothing is final, because the next request would ask
        // for the very same ranges.
        if (!moved) return AttemptOutcome{AttemptKind::Final, kNothingAnswered};
        // More than 64 missing ranges need several requests: 150 of them take three, of 64, 64 and
        // 22, when each is answered in full. The first two end as Progressed and the third as
        // Done.
        const bool more = !next_ranges(missing_, assembly_.position(), 1).empty();
        outcome.kind = more ? AttemptKind::Progressed : AttemptKind::Done;
        return outcome;
      }
      // Cancellation is looked at first, so an interrupted request is never classed by its
      // transient flag.
      outcome.kind = end.kind == HttpFailureKind::Cancelled ? AttemptKind::Interrupted
                     : end.transient                        ? AttemptKind::Passing
                                                            : AttemptKind::Final;
      outcome.message = *end.failure;
      outcome.retry_after = end.retry_after;
      outcome.fault = server_fault_text(end.kind, end.refused_status);
      // A failed attempt may still have written bytes before it broke off, and these are kept, so
      // the gain is reported along with the failure.
      outcome.gained = moved;
      return outcome;
    });
    switch (result.end) {
      case AttemptsEnd::Done:
        return std::nullopt;
      case AttemptsEnd::Failed:
        return NoReuse{result.message};
      case AttemptsEnd::Cancelled:
        break;
    }
    return NoReuse{"", true};
  }

  std::uint64_t fetched() const { return fetched_; }

 private:
  RangeAttempt attempt(const std::vector<ByteRange>& ranges, const AttemptScope& scope) {
    RangeAttempt end;
    // Empty until on_head accepts the answer; on_piece uses it unchecked and so relies on the head
    // coming before the first piece.
    std::optional<RangeBody> body;
    auto on_head = [&](const HttpHead& head) -> HttpStep {
      end.retry_after = head.retry_after;
      // A 200 is let through as well as a 206: a server may ignore the Range header and send the
      // whole file, from which the missing parts can still be taken.
      if (head.status != 200 && head.status != 206) {
        end.refused_status = head.status;
        end.transient = is_passing_status(head.status);
        return fail("the server answered " + status_text(head.status));
      }
      auto read = RangeBody::from_head(head, file_size_);
      if (!read) return read.failure();
      if (read->whole_file() && !ignored_ranges_logged_) {
        diag::out("The server ignores Range requests for " + entry_.name +
                  "; taking the whole file as it comes");
        ignored_ranges_logged_ = true;
      }
      // A whole-file answer does not count here, since it covers every range asked for.
      end.one_range_only = ranges.size() > 1 && !read->whole_file() && read->parts() == 1;
      body = std::move(*read);
      return {};
    };
    auto place = [&](std::uint64_t offset, std::string_view bytes) -> HttpStep {
      progress_.received(bytes.size());
      // Counts bytes as they are handed over, before they are placed, so a stretch delivered twice
      // counts twice and the sum can exceed the size of the missing ranges.
      fetched_ += bytes.size();
      if (auto placed = assembly_.place(offset, bytes); !placed) return placed;
      progress_.emit();
      scope.take_allowance(bytes.size());
      return {};
    };
    auto on_piece = [&](std::string_view piece) -> HttpStep { return body->add(piece, place); };

    auto failure =
        phase_.client->get(entry_.url, on_head, on_piece, scope.stop(), {range_header(ranges)});
    if (!failure) {
      // A transfer can end without an error and still break off within a part, so the body itself
      // is asked whether it is complete.
      if (body && !body->complete()) end.failure = "the server's answer ended inside a part";
      return end;
    }
    end.kind = failure->kind;
    // A Callback failure comes from the functions above, where on_head has already set `transient`
    // from the status. Taking over the client's flag would lose that.
    if (failure->kind != HttpFailureKind::Callback) end.transient = failure->transient;
    end.failure = failure->message;
    return end;
  }

  const FileManifest& entry_;
  // The length given by the block index, not the manifest's size.
  std::uint64_t file_size_;
  FileAssembly& assembly_;
  std::vector<ByteRange> missing_;
  DownloadPhase& phase_;
  FileProgress& progress_;
  std::stop_token stop_;
  std::uint64_t fetched_ = 0;
  bool ignored_ranges_logged_ = false;
};

// Runs `scan` with the file listed as being scanned, so the page shows a scan rather than a
// download that waits for the server.
template <typename Scan>
auto scanning(const std::string& name, DownloadPhase& phase, EventSink& events, Scan scan) {
  phase.scanning_files.with([&](std::vector<std::string>& names) { names.push_back(name); });
  events.emit("download-progress", download_progress(phase));
  // Held until the name is off the list again, so a scan that failed or was cancelled is unlisted
  // too.
  auto result = scan();
  phase.scanning_files.with([&](std::vector<std::string>& names) {
    if (auto found = std::find(names.begin(), names.end(), name); found != names.end()) {
      names.erase(found);
    }
  });
  events.emit("download-progress", download_progress(phase));
  return result;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string hex_of(const Md5Digest& digest) {
  std::string hex;
  for (auto byte : digest) hex += fmt::format("{:02x}", byte);
  return hex;
}

// Builds the new file beside the old one and puts it in its place.
std::optional<NoReuse> assemble(const FileManifest& entry, std::uint64_t file_size,
                                const fs::path& path, const BlockSources& sources,
                                DownloadPhase& phase, FileProgress& progress, RetryStreak& streak,
                                std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  const fs::path temp = assembly_path(path);
  std::error_code error;
  // Clears what a killed run left behind. An error here is passed over, as the new file is about
  // to be created under the same name and that result is checked.
  fs::remove(temp, error);
  auto old_file = RegularFile::open_for_reading(path);
  if (!old_file) return NoReuse{"cannot read the old file: " + old_file.error()};
  auto out = RegularFile::create_new(temp);
  if (!out) return NoReuse{"cannot create " + temp.filename().string() + ": " + out.error()};
  // Room reserved at once costs the file system far less than growing the file write by write;
  // where it cannot be reserved, a full disk shows when writing.
  (void)out->reserve(file_size);
  auto md5 = Md5::create();
  if (!md5) return NoReuse{md5.error()};
  auto plan = assembly_plan(sources, file_size);
  // Taken from the plan before the plan is moved into the assembly.
  auto missing = missing_ranges(plan);
  FileAssembly assembly(std::move(plan), std::move(*old_file), std::move(*out), std::move(*md5),
                        [&progress](std::uint64_t written, bool tell_page) {
                          progress.reached(written);
                          if (tell_page) progress.emit();
                        });
  Rebuild rebuild(entry, file_size, assembly, std::move(missing), phase, progress, stop);

  // Removes the unfinished file on each failure from here on. The reason is built before the call,
  // so the message of `error` is read before fs::remove overwrites it.
  auto fail_with = [&](NoReuse why) {
    fs::remove(temp, error);
    return why;
  };
  if (auto stopped = rebuild.fetch_missing(streak)) return fail_with(*stopped);
  auto digest = assembly.finish(file_size);
  if (!digest) return fail_with({digest.error()});
  // The last gate before the old file is touched: up to here it has only been read, so a wrong
  // result costs the work done but leaves the old copy whole.
  if (md5_from_hex(entry.md5) != *digest) {
    return fail_with({"the rebuilt file's MD5 is " + hex_of(*digest) + ", not the manifest's"});
  }
  fs::rename(temp, path, error);
  if (error) return fail_with({"cannot replace the old file: " + error.message()});
  progress.emit();
  diag::out(fmt::format("Rebuilt {} from blocks: {} bytes reused, {} bytes fetched in {:.1f}s",
                        entry.name, assembly.reused(), rebuild.fetched(), seconds_since(start)));
  return std::nullopt;
}

}  // namespace

// Appends to the name itself, so "data.bin" gives "data.bin.rebuilding" in the same directory,
// where a rename can replace the old file without copying.
fs::path assembly_path(const fs::path& path) {
  fs::path temp = path;
  temp += kAssemblySuffix;
  return temp;
}

// One large side is enough: a small old file with a large new one qualifies, and so does the
// reverse. An empty old file has no blocks to offer.
bool keeps_old_copy(const FileManifest& entry, std::uint64_t old_size) {
  return old_size > 0 && std::max(entry.size, old_size) >= kDefaultBlockThreshold;
}

// Gives the assembly path only under the conditions rebuild_from_blocks also sets before it
// fetches anything: a regular file, the size rule and no name clash. Keep the two in step.
std::optional<fs::path> download_beside(const FileManifest& entry, const fs::path& path,
                                        const DownloadPhase& phase) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t old_size = fs::file_size(path, error);
  // The error comes first, because a failed fs::file_size returns the largest value of its type,
  // which would pass the size rule.
  if (error || !keeps_old_copy(entry, old_size)) return std::nullopt;
  if (phase.manifest_names.contains(name_key(entry.name + kAssemblySuffix))) return std::nullopt;
  return assembly_path(path);
}

Expected<bool> rebuild_from_blocks(const FileManifest& entry, const fs::path& path,
                                   DownloadPhase& phase, EventSink& events, RetryStreak& streak,
                                   std::stop_token stop) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return false;
  const std::uintmax_t old_size = fs::file_size(path, error);
  if (error || !keeps_old_copy(entry, old_size)) return false;

  // Turns a reason into the answer: cancellation is the one case that fails, while all others are
  // logged and return false.
  auto give_up = [&](const NoReuse& why) -> Expected<bool> {
    if (why.cancelled) return fail(kDownloadCancelled);
    diag::out("No block reuse for " + entry.name + ": " + why.reason + "; downloading it whole");
    return false;
  };
  // The assembly removes and overwrites whatever has that name, so a file the manifest itself
  // lists there would be lost.
  if (phase.manifest_names.contains(name_key(entry.name + kAssemblySuffix))) {
    return give_up({"the manifest names a file " + entry.name + kAssemblySuffix});
  }
  auto index = fetch_index(entry, phase, stop);
  if (auto* why = std::get_if<NoReuse>(&index)) return give_up(*why);
  const BlockIndex& blocks = std::get<BlockIndex>(index);
  const auto scan_start = std::chrono::steady_clock::now();
  auto sources = scanning(entry.name, phase, events,
                          [&] { return scan_old_file(blocks, path, old_size, stop); });
  if (auto* why = std::get_if<NoReuse>(&sources)) return give_up(*why);
  const BlockSources& found = std::get<BlockSources>(sources);
  // Measured against the index's file size, since a last block may be shorter: with blocks of 100
  // bytes and a file of 250, the third counts as 50.
  const std::uint64_t reusable = found.reusable_bytes(blocks.file_size);
  if (reusable == 0) return give_up({"the old file holds none of its blocks"});
  diag::out(fmt::format("{}: {} of {} bytes found in the old file ({} blocks of {} KiB) in {:.1f}s",
                        entry.name, reusable, blocks.file_size, blocks.blocks.size(),
                        blocks.block_size / 1024, seconds_since(scan_start)));

  // Created only after the scan has found something to reuse, so the earlier ways of giving up
  // have no progress to withdraw.
  FileProgress progress(phase, events);
  if (auto why = assemble(entry, blocks.file_size, path, found, phase, progress, streak, stop)) {
    progress.withdraw();
    return give_up(*why);
  }
  return true;
}

}  // namespace drovanta
