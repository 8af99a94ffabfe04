/*
 * Turns a folder into a manifest in stages, each of which can stop the run before the next one
 * starts. The inputs are checked first, then the folder is walked, its files sorted and its names
 * judged, and only a listing without refusals is hashed. Hashing runs in parallel and fills one
 * result per file, at the same index as the file in the sorted list; the later loops rely on that
 * pairing. Messages go to the error stream, which leaves standard output free for the manifest
 * itself.
 */
#include "manifest_tool/build_command.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "digest/file_md5.h"
#include "manifest_tool/block_files.h"
#include "manifest_tool/case_collisions.h"
#include "manifest_tool/manifest_document.h"
#include "manifest_tool/name_filter.h"
#include "manifest_tool/name_rules.h"
#include "manifest_tool/output_file.h"
#include "manifest_tool/progress.h"
#include "manifest_tool/shown_name.h"
#include "manifest_tool/tree_walk.h"
#include "manifest_tool/url_encoding.h"
#include "manifest_tool/work_pool.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

struct Refusal {
  std::string shown;  // the name the line begins with; lines are sorted by it
  std::string line;
};

// Everything in the listing that cannot go into a manifest, one line each. The files come sorted
// by name, so a pair of names is always reported in the same order.
std::vector<Refusal> refusals_of(const TreeListing& listing) {
  // Gathered in three rounds: faults of the walk, names that break a rule, then names that collide
  // by case. One file can get a line from more than one round.
  std::vector<Refusal> refusals;
  for (const auto& fault : listing.faults) {
    refusals.push_back({fault.shown, fmt::format("{}: {}", fault.shown, fault.reason)});
  }
  std::vector<std::string> names;
  names.reserve(listing.files.size());
  for (const auto& file : listing.files) {
    names.push_back(file.name);
    if (auto rule = check_publishable_name(file.name); !rule) {
      const std::string shown = shown_name(file.name);
      refusals.push_back({shown, fmt::format("{}: {}", shown, rule.error())});
    }
  }
  for (const auto& collision : find_case_collisions(names)) {
    const std::string first = shown_name(collision.first);
    const std::string second = shown_name(collision.second);
    const std::string line =
        collision.folder
            ? fmt::format(
                  "{} and {}: a file and a folder whose names differ only in letter case, "
                  "one name on a player's Windows",
                  first, second)
            : fmt::format(
                  "{} and {}: names that differ only in letter case, one file on a "
                  "player's Windows",
                  first, second);
    refusals.push_back({first, line});
  }
  // The stable sort keeps the order of the three rounds among lines that begin with the same name,
  // so the output is the same from run to run.
  std::stable_sort(refusals.begin(), refusals.end(),
                   [](const Refusal& a, const Refusal& b) { return a.shown < b.shown; });
  return refusals;
}

// The result for one file. The worker that hashes the file fills it in, and the main thread reads
// it once all the work is done.
struct Hashed {
  std::string md5;
  std::uint64_t size = 0;
  std::optional<std::string> error;
  std::size_t index_bytes = 0;             // 0: no block index; written unless over the bound
  std::optional<std::string> index_error;  // the block index could not be written
};

// Writes the index of a hashed file, unless it is larger than the launcher reads; its size.
Expected<std::size_t> write_index(const fs::path& blocks_dir, const TreeFile& file,
                                  BlockIndexWriter& writer, const std::string& md5_hex) {
  // The digest text is decoded without a check, so `md5_hex` must be a well-formed MD5, as
  // file_md5 gives it. The writer must have been given the whole file by now.
  const std::string bytes = block_index_bytes(writer.finish(*md5_from_hex(md5_hex)));
  // Nothing is written in this case, yet it is no failure: the caller recognises it by a size
  // above the bound.
  if (bytes.size() > kMaxBlockIndexBytes) return bytes.size();
  auto written = write_block_index(block_index_path(blocks_dir, file.name), bytes);
  if (!written) return written.failure();
  return bytes.size();
}

// Hashes the files in parallel and returns the results in the order of `files`. A failure is
// stored in its file's result and does not stop the other files.
std::vector<Hashed> hash_files(const std::vector<TreeFile>& files, const BuildOptions& options,
                               ToolConsole& console) {
  // The sizes seen by the walk only feed the progress display; the manifest gets the number of
  // bytes really read.
  std::uint64_t total_bytes = 0;
  for (const auto& file : files) total_bytes += file.size;
  Progress progress(files.size(), total_bytes);
  ProgressDisplay display(console, progress, "hashing", "files");
  std::vector<Hashed> hashed(files.size());
  run_in_parallel(
      files.size(), hashing_workers(),
      [&](std::size_t index) {
        Hashed& result = hashed[index];
        const TreeFile& file = files[index];
        std::optional<BlockIndexWriter> blocks;
        if (options.blocks_dir && file.size >= options.block_threshold) {
          // The block size has to be fixed before the first byte arrives, so it comes from the
          // walk's size and not from the count kept below.
          blocks.emplace(block_size_for(file.size));
        }
        auto digest = file_md5(file.path, [&](std::string_view piece) {
          // Digest, size and blocks all come from the same pieces, so they describe the same
          // content even if the file changed after the walk.
          result.size += piece.size();
          progress.add_bytes(piece.size());
          if (blocks) blocks->add(piece);
        });
        if (!digest) {
          result.error = digest.error();
        } else if (result.md5 = std::move(*digest); blocks) {
          // The index can be written only now, because it carries the MD5 of the whole file, which
          // is known after the last piece.
          auto written = write_index(*options.blocks_dir, file, *blocks, result.md5);
          if (written) {
            result.index_bytes = *written;
          } else {
            result.index_error = written.error();
          }
        }
        // Counted for unreadable files too, so that the display reaches its total.
        progress.item_done();
      },
      display.interval(), [&] { display.tick(); });
  const auto done = progress.snapshot();
  const double seconds = std::chrono::duration<double>(done.elapsed).count();
  display.finish(fmt::format("hashed {}, {} in {:.1f} s", counted(done.items_done, "file", "files"),
                             format_bytes(done.bytes_done), seconds));
  return hashed;
}

// "a, b/c": the names as shown, sorted.
std::string shown_list(const std::vector<std::string>& names) {
  // Converted first and sorted afterwards, since the order has to be right for the text as shown.
  std::vector<std::string> shown;
  shown.reserve(names.size());
  for (const auto& name : names) shown.push_back(shown_name(name));
  std::sort(shown.begin(), shown.end());
  return fmt::format("{}", fmt::join(shown, ", "));
}

// One run of the command. It keeps references to the options and the console, so both must outlive
// it.
class Build {
 public:
  Build(const BuildOptions& options, ToolConsole& console) : options_(options), console_(console) {}

  int run() {
    auto base = checked_base_url(options_.base_url);
    if (!base) return usage_error(console_, "build", base.error());
    if (auto folder = check_is_folder(options_.dir); !folder) {
      return usage_error(console_, "build", folder.error());
    }
    SkipTest skip;
    if (options_.output) {
      if (auto usable = check_output_file(console_, "build", *options_.output); usable != 0) {
        return usable;
      }
      // A manifest written into the walked folder by an earlier run would otherwise be listed as
      // one of the folder's files.
      skip = manifest_own_files(*options_.output);
    }
    if (options_.blocks_dir) {
      if (auto usable = prepare_blocks_dir(*options_.blocks_dir); usable != 0) return usable;
      skip = either_skip(std::move(skip), block_indexes_inside(*options_.blocks_dir));
    }

    LeaveOut leave_out(options_.exclude);
    // Passed by reference because the walk fills it with what it left out, and that is reported
    // below; a copy would keep those records to itself.
    auto listing = walk_tree(options_.dir, skip, std::ref(leave_out));
    if (!listing) {
      return failure(fmt::format("cannot list {}: {}", shown_path(options_.dir), listing.error()));
    }
    auto& files = listing->files;
    // The order set here lasts to the end: it decides which name of a colliding pair comes first
    // and the order of the manifest's entries.
    std::sort(files.begin(), files.end(),
              [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
    // Done before the names are judged, so that an index is neither refused nor hashed. Removing
    // entries keeps the sorted order.
    const auto block_indexes = take_block_indexes_of_files(files);
    tell_what_was_left_out(*listing, leave_out);
    tell_block_indexes_left_out(block_indexes);
    const auto refusals = refusals_of(*listing);
    // Names are refused before any file is read, so a bad name is told at once and not after a
    // long hashing run.
    if (!refusals.empty()) {
      for (const auto& refusal : refusals) say("refused: " + refusal.line);
      return failure(fmt::format(
          "{} refused; no manifest written",
          refusals.size() == 1 ? std::string("1 name") : fmt::format("{} names", refusals.size())));
    }

    const auto hashed = hash_files(files, options_, console_);
    Manifest manifest;
    manifest.reserve(files.size());
    std::uint64_t total = 0;
    bool failed = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // A failed file does not end the loop: each one gets its line first, and `failed` stops the
      // run afterwards.
      if (hashed[i].error) {
        say(fmt::format("cannot read: {} ({})", shown_name(files[i].name), *hashed[i].error));
        failed = true;
        continue;
      }
      if (hashed[i].index_error) {
        say(fmt::format("cannot write the block index of {}: {}", shown_name(files[i].name),
                        *hashed[i].index_error));
        failed = true;
      }
      // The size is the one counted while hashing, which belongs to the MD5 beside it.
      manifest.push_back(
          {files[i].name, file_url(*base, files[i].name), hashed[i].md5, hashed[i].size});
      total += hashed[i].size;
    }
    if (failed) return failure("no manifest written");
    tell_block_indexes(hashed, files);

    const std::string document = manifest_document(manifest);
    // The length is known only once the document is complete, so this check comes after the
    // hashing but before anything is written to the output.
    if (document.size() > options_.max_manifest_bytes) {
      return failure(fmt::format(
          "the manifest would be {} ({}), more than the {} the launcher reads; no manifest "
          "written",
          format_bytes(document.size()), counted(manifest.size(), "entry", "entries"),
          format_bytes(options_.max_manifest_bytes)));
    }
    auto written =
        options_.output ? write_output(*options_.output, document) : console_.out(document);
    if (!written) return failure(cannot_write(written.error()));
    say(fmt::format("wrote {} ({}) to {}", counted(manifest.size(), "entry", "entries"),
                    format_bytes(total),
                    options_.output ? shown_path(*options_.output) : "standard output"));
    return 0;
  }

 private:
  // Makes OUTDIR before the walk, so that indexes inside DIR are never listed; 0 when usable.
  int prepare_blocks_dir(const fs::path& blocks_dir) {
    std::error_code error;
    fs::create_directories(blocks_dir, error);
    // An error alone does not settle it: if the folder is there all the same, it can be used.
    if (error && !fs::is_directory(blocks_dir)) {
      return failure(fmt::format("cannot write block indexes to {}: {}", shown_path(blocks_dir),
                                 error.message()));
    }
    if (auto folder = check_is_folder(blocks_dir); !folder) return failure(folder.error());
    return 0;
  }

  void tell_block_indexes(const std::vector<Hashed>& hashed, const std::vector<TreeFile>& files) {
    if (!options_.blocks_dir) return;
    std::size_t written = 0;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // The stored size tells three cases apart: above the bound, the index was left unwritten; 0,
      // the file was below the threshold; anything between was written and is counted.
      if (hashed[i].index_bytes > kMaxBlockIndexBytes) {
        say(fmt::format("no block index: {} (it would be {}, more than the launcher reads)",
                        shown_name(files[i].name), format_bytes(hashed[i].index_bytes)));
      } else if (hashed[i].index_bytes != 0) {
        ++written;
        bytes += hashed[i].index_bytes;
      }
    }
    say(fmt::format("wrote {} ({}) to {}", counted(written, "block index", "block indexes"),
                    format_bytes(bytes), shown_path(*options_.blocks_dir)));
  }

  // Block indexes kept beside their files are never game files: a player's launcher finds them
  // at the file's URL followed by ".blocks" without an entry.
  void tell_block_indexes_left_out(const std::vector<std::string>& names) {
    if (names.empty()) return;
    constexpr std::size_t kNamesShown = 3;
    // The names come sorted, so these are the first three. Five names give three of them followed
    // by ", ...", while three names are listed without the dots.
    std::vector<std::string> shown(names.begin(),
                                   names.begin() + std::min(names.size(), kNamesShown));
    say(fmt::format("left out {} beside their files: {}{}",
                    counted(names.size(), "block index", "block indexes"), shown_list(shown),
                    names.size() > kNamesShown ? ", ..." : ""));
  }

  void tell_what_was_left_out(const TreeListing& listing, const LeaveOut& leave_out) {
    if (!leave_out.version_control().empty()) {
      say("left out version-control folders: " + shown_list(leave_out.version_control()));
    }
    if (leave_out.matched_by_patterns() != 0) {
      say(fmt::format("left out {} matching --exclude",
                      counted(leave_out.matched_by_patterns(), "entry", "entries")));
    }
    for (const auto& link : listing.links_not_followed) {
      say(fmt::format("not followed: {}: a link to the folder {}, which is listed already",
                      link.shown, link.listed_shown));
    }
    std::vector<std::string> names;
    names.reserve(listing.files.size());
    for (const auto& file : listing.files) names.push_back(file.name);
    if (const auto dotted = dot_entries(names); !dotted.empty()) {
      say("warning: listed, though their names begin with a dot: " + shown_list(dotted) +
          " (leave them out with --exclude)");
    }
  }

  // Goes to the error stream because standard output may be carrying the manifest, which a message
  // would corrupt.
  void say(const std::string& line) { console_.err(line + "\n"); }

  int failure(const std::string& message) {
    say(message);
    return 1;
  }

  std::string cannot_write(const std::string& reason) const {
    if (options_.output) return cannot_write_message(*options_.output, reason);
    return "cannot write standard output: " + reason;
  }

  const BuildOptions& options_;
  ToolConsole& console_;
};

}  // namespace

int run_build(const BuildOptions& options, ToolConsole& console) {
  return Build(options, console).run();
}

}  // namespace drovanta
