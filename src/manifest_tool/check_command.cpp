/*
 * Holds a manifest against a folder and, when asked, against its URLs, its mirrors, its signatures
 * and its block indexes. Input is loaded and checked first; then the entries are hashed and the
 * network checks run in parallel, each worker storing what it found in a slot of its own. Printing
 * and counting problems happen outside the workers, mostly in one report at the end that goes
 * through the entries in manifest order. The exit status follows from the number of problems
 * counted.
 */
#include "manifest_tool/check_command.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/utf8_path.h"
#include "common/utf8_text.h"
#include "digest/file_verdict.h"
#include "manifest_tool/block_files.h"
#include "manifest_tool/manifest_document.h"
#include "manifest_tool/mirror_check.h"
#include "manifest_tool/name_filter.h"
#include "manifest_tool/output_file.h"
#include "manifest_tool/progress.h"
#include "manifest_tool/release_document_check.h"
#include "manifest_tool/shown_name.h"
#include "manifest_tool/signature_file.h"
#include "manifest_tool/tree_walk.h"
#include "manifest_tool/url_check.h"
#include "manifest_tool/work_pool.h"
#include "published/base_url.h"
#include "published/fetch_manifest.h"
#include "published/install_path.h"
#include "published/mirror_list.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

// What the check found for one entry.
struct EntryFindings {
  // Set for each entry before the hashing starts; the extra-file search later uses it again to
  // compare files on disk.
  fs::path path;
  std::optional<std::uint64_t> disk_size;  // when a regular file is there
  FileVerdict verdict;
  std::optional<std::string> url_problem;
  std::optional<std::string> block_problem;
};

// The name as the folder holds it: components split at '\' as well as '/', empty and "." ones
// dropped, as the path join of the launcher reads it.
std::string folder_name(std::string_view name) {
  // For example, "data\./a.pak" becomes "data/a.pak". Names that lead to the same place thus
  // compare equal, which the search for double entries and for extra files depends on.
  std::string joined;
  for (const auto part : manifest_name_parts(name)) {
    if (part == ".") continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

// 32 hexadecimal digits, either case: what the launcher can ever find equal to a file's digest.
bool is_md5(std::string_view text) {
  // The length is tested first, so a digest with a stray space or a missing digit is not an MD5
  // here.
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// One run of the command: the counters and findings are not reset, so an object serves for a
// single call of run().
class Check {
 public:
  Check(const CheckOptions& options, ToolConsole& console) : options_(options), console_(console) {}

  int run() {
    auto key = load_optional_key(options_.key);
    if (!key) return usage_error(console_, "check", key.error());
    auto bytes = read_bounded_file(options_.manifest, kMaxManifestBytes, "the manifest");
    // The raw bytes are kept beside the parsed manifest because the signature is checked over
    // them.
    auto manifest = bytes ? manifest_from_bytes(*bytes) : Expected<Manifest>(bytes.failure());
    if (!manifest) {
      return usage_error(console_, "check",
                         fmt::format("cannot use the manifest {}: {}",
                                     shown_path(options_.manifest), manifest.error()));
    }
    if (auto folder = check_is_folder(options_.dir); !folder) {
      return usage_error(console_, "check", folder.error());
    }
    if (options_.mirrors) {
      // Has to happen while `manifest` still holds the entries, which are moved into the member
      // further down.
      if (auto loaded = load_mirrors(*manifest, *key); !loaded) {
        return usage_error(console_, "check", loaded.error());
      }
    }
    // Uses the bytes that were parsed, not a second read of the file, so the signature and the
    // findings concern the same content. It must come before the bytes are released below.
    check_signature(options_.manifest, *key, *bytes);
    if (mirror_list_) check_signature(*options_.mirrors, *key, mirror_list_bytes_);
    *bytes = std::string();  // up to 64 MiB, not needed beyond this point
    std::error_code error;
    manifest_ = std::move(*manifest);
    // Sized once, before any worker starts, so that each can write to its own element without a
    // lock and no element moves.
    findings_.resize(manifest_.size());
    const std::string dir = utf8_from_path(options_.dir);
    for (std::size_t i = 0; i < manifest_.size(); ++i) {
      findings_[i].path = install_path(dir, manifest_[i].name);
      const fs::file_status status = fs::status(findings_[i].path, error);
      // Anything but a regular file, or a file whose size cannot be had, leaves disk_size empty.
      // That is not reported here; the verdict from hashing is.
      if (!error && fs::is_regular_file(status)) {
        const auto size = fs::file_size(findings_[i].path, error);
        if (!error) findings_[i].disk_size = size;
      }
    }

    LeaveOut leave_out(options_.exclude);
    SkipTest skip = manifest_own_files(options_.manifest);
    if (options_.blocks_dir) {
      if (auto folder = check_is_folder(*options_.blocks_dir); !folder) {
        return usage_error(console_, "check", folder.error());
      }
      // Without this, indexes stored inside the checked folder could be reported as extra files.
      skip = either_skip(std::move(skip), block_indexes_inside(*options_.blocks_dir));
    }
    auto listing = walk_tree(options_.dir, skip, std::ref(leave_out));
    if (!listing) {
      return usage_error(
          console_, "check",
          fmt::format("cannot list {}: {}", shown_path(options_.dir), listing.error()));
    }
    // Takes the indexes out of the listing, so that the search for extra files does not see them.
    // The message is a note and does not count as a problem.
    if (const auto indexes = take_block_indexes_of_files(listing->files); !indexes.empty()) {
      console_.err(fmt::format("not extra: {} beside their files\n",
                               counted(indexes.size(), "block index", "block indexes")));
    }
    hash_entries();
    if (options_.urls) check_urls();
    if (mirror_list_) check_mirrors();
    // Runs after all the workers are done, so the findings are complete and can be read and
    // counted without a lock.
    report(*listing);
    return problems_ == 0 ? 0 : 1;
  }

 private:
  // The mirror list, and the origin's base the entries' URLs are mapped from, before any work.
  Expected<void> load_mirrors(const Manifest& manifest, const std::optional<PublicKey>& key) {
    const fs::path& path = *options_.mirrors;
    auto bytes = read_bounded_file(path, kMaxMirrorListBytes, "the mirror list");
    auto list = bytes ? parse_mirror_list(*bytes) : Expected<MirrorList>(bytes.failure());
    if (!list) {
      return fail(fmt::format("cannot use the mirror list {}: {}", shown_path(path), list.error()));
    }
    // A base given by the user wins over one worked out from the entries, and is then the only one
    // tried.
    if (options_.base_url) {
      auto base = checked_base_url(*options_.base_url);
      if (!base) return fail("--base-url: " + base.error());
      origin_base_ = std::move(*base);
    } else if (auto base = manifest_base_url(manifest)) {
      origin_base_ = std::move(*base);
    } else {
      return fail(
          "no entry's URL is the base URL followed by its name, as build writes it: give the "
          "origin's base with --base-url");
    }
    // Mapping a URL from the origin's base onto that same base serves as a test: it gives a value
    // just when the URL lies under the base. An empty manifest fails here as well, if not before.
    if (std::none_of(manifest.begin(), manifest.end(), [&](const FileManifest& entry) {
          return mirrored_url(entry.url, origin_base_, origin_base_).has_value();
        })) {
      return fail(
          fmt::format("no entry's URL lies under {}: give the base the manifest was built "
                      "with",
                      shown_name(origin_base_)));
    }
    if (key) mirror_list_bytes_ = std::move(*bytes);
    mirror_list_ = std::move(*list);
    return {};
  }

  // The signatures first: a document the launcher refuses makes every other finding moot.
  void check_signature(const fs::path& document, const std::optional<PublicKey>& key,
                       std::string_view bytes) {
    // No finding prints nothing. A finding that is a problem counts towards the exit status, while
    // a good one is only told.
    const auto finding = signature_finding(document, bytes, key, console_);
    if (!finding) return;
    if (finding->problem) {
      line(finding->line);
    } else {
      say_out(finding->line);
    }
  }

  // Only files that are there are hashed, and counted.
  void hash_entries() {
    // Totals for the display, from the sizes measured earlier. Entries without a regular file add
    // neither bytes nor an item.
    std::uint64_t total_bytes = 0;
    std::size_t present = 0;
    for (const auto& findings : findings_) {
      total_bytes += findings.disk_size.value_or(0);
      if (findings.disk_size) ++present;
    }
    Progress progress(present, total_bytes);
    ProgressDisplay display(console_, progress, "hashing", "files");
    run_in_parallel(
        manifest_.size(), hashing_workers(),
        [&](std::size_t index) {
          auto& findings = findings_[index];
          // Prepared before the file is read, because the writer has to get the bytes from the
          // first piece on.
          BlockCheck blocks = block_check(manifest_[index], findings);
          findings.verdict =
              judge_file(manifest_[index].md5, findings.path, [&](std::string_view piece) {
                progress.add_bytes(piece.size());
                if (blocks.writer) blocks.writer->add(piece);
              });
          // Compared only when the file matches its digest. In a file that is wrong, the blocks
          // would differ too, and the index would be blamed for the file's fault.
          if (blocks.index && findings.verdict.kind == FileVerdict::Kind::Valid) {
            findings.block_problem = block_mismatch(manifest_[index], *blocks.index,
                                                    blocks.writer->finish(blocks.index->md5));
          }
          const auto kind = findings_[index].verdict.kind;
          // Just these two verdicts mean that the file was read to its end; missing and unreadable
          // ones stay out of the closing count.
          if (kind == FileVerdict::Kind::Valid || kind == FileVerdict::Kind::Mismatch) {
            progress.item_done();
          }
        },
        display.interval(), [&] { display.tick(); });
    const auto done = progress.snapshot();
    display.finish(fmt::format(
        "hashed {}, {} in {:.1f} s", counted(done.items_done, "file", "files"),
        format_bytes(done.bytes_done), std::chrono::duration<double>(done.elapsed).count()));
  }

  // An entry's index, when there is one to hold against the file, and the writer that rebuilds
  // it from the file's bytes as they are hashed.
  struct BlockCheck {
    // Index and writer are set together or not at all, so testing for one also tells of the other.
    std::optional<BlockIndex> index;
    std::optional<BlockIndexWriter> writer;
  };

  // Loads the entry's index; a problem with it goes into the findings.
  BlockCheck block_check(const FileManifest& entry, EntryFindings& findings) const {
    BlockCheck check;
    // With no folder of indexes or no file to compare with, there is nothing to rebuild and
    // nothing to report.
    if (!options_.blocks_dir || !findings.disk_size) return check;
    const fs::path path = block_index_path(*options_.blocks_dir, entry.name);
    const std::string name = shown_name(entry.name);
    std::error_code error;
    if (!fs::exists(path, error)) {
      // The threshold is inclusive and is held against the size on disk. With a threshold of 100,
      // a file of 100 bytes needs an index and one of 99 does not.
      if (*findings.disk_size >= options_.block_threshold) {
        findings.block_problem = "missing block index: " + name;
      }
      return check;
    }
    auto bytes = read_block_index(path, kMaxBlockIndexBytes);
    auto index = bytes ? parse_block_index(*bytes, entry.size, trim_white_space(entry.md5))
                       : Expected<BlockIndex>(bytes.failure());
    if (!index) {
      findings.block_problem = fmt::format("bad block index: {} ({})", name, index.error());
      return check;
    }
    // The block size is read before the index is moved away on the next line. Using the stored
    // size makes the rebuilt blocks comparable with the stored ones.
    check.writer.emplace(index->block_size);
    check.index = std::move(*index);
    return check;
  }

  // The first block whose hashes in the index are not those of the file, if any.
  static std::optional<std::string> block_mismatch(const FileManifest& entry,
                                                   const BlockIndex& stored,
                                                   const BlockIndex& rebuilt) {
    const auto& blocks = stored.blocks;
    // Both ends are passed, so lists of different length are handled and count as a mismatch.
    // Blocks are numbered from 1: a first difference at position 1 of 5 is told as block 2 of 5.
    const auto differs =
        std::mismatch(blocks.begin(), blocks.end(), rebuilt.blocks.begin(), rebuilt.blocks.end());
    if (differs.first == blocks.end() && differs.second == rebuilt.blocks.end()) return {};
    return fmt::format("wrong block index: {} (block {} of {} does not match the file)",
                       shown_name(entry.name), differs.first - blocks.begin() + 1, blocks.size());
  }

  void check_urls() {
    auto client = url_check_client(options_.url_time_limit);
    if (!client) {
      // Counts as a single problem, not one per URL, and the checks that follow still run.
      line(fmt::format("url unreachable: no HTTP client ({})", client.error()));
      return;
    }
    Progress progress(manifest_.size(), 0);
    ProgressDisplay display(console_, progress, "checking URLs", "URLs");
    run_in_parallel(
        manifest_.size(), kUrlChecksAtOnce,
        [&](std::size_t index) {
          findings_[index].url_problem = url_problem(**client, manifest_[index]);
          progress.item_done();
        },
        display.interval(), [&] { display.tick(); });
    display.finish(fmt::format("checked {}", counted(manifest_.size(), "URL", "URLs")));
  }

  // Every entry under the origin's base on every mirror, a few requests at a time in all.
  void check_mirrors() {
    const auto& mirrors = mirror_list_->bases;
    auto head_client = url_check_client(options_.url_time_limit);
    // A whole file may take long; only a silent server is given up on.
    auto deep_client = HttpClient::create({std::chrono::milliseconds(options_.url_time_limit),
                                           options_.url_time_limit, std::chrono::seconds(0)});
    // Both clients are needed to go on, even without a deep check. Returning here leaves
    // mirror_findings_ empty, so the report has no summary line for any mirror.
    if (!head_client || !deep_client) {
      line(fmt::format("mirror unreachable: no HTTP client ({})",
                       head_client ? deep_client.error() : head_client.error()));
      return;
    }
    std::vector<std::optional<std::string>> urls(manifest_.size());
    for (std::size_t i = 0; i < manifest_.size(); ++i) {
      // Entries outside the origin's base have no counterpart on a mirror. Their slot stays empty,
      // and they are counted so that the totals can leave them out.
      if (mirrored_url(manifest_[i].url, origin_base_, origin_base_)) {
        urls[i] = manifest_[i].url;
      } else {
        ++unmirrored_;
      }
    }
    if (unmirrored_ != 0) {
      console_.err(fmt::format("not on mirrors: {} outside {}\n",
                               counted(unmirrored_, "entry", "entries"), shown_name(origin_base_)));
    }
    // The whole table is laid out before the workers start, since each of them writes straight to
    // its own cell.
    mirror_findings_.assign(mirrors.size(),
                            std::vector<std::optional<std::string>>(manifest_.size()));
    const std::size_t count = mirrors.size() * manifest_.size();
    Progress progress(count, 0);
    ProgressDisplay display(console_, progress, "checking mirrors", "URLs");
    run_in_parallel(
        count, kMirrorChecksAtOnce,
        [&](std::size_t job) {
          // One number stands for a mirror and an entry together. With 2 mirrors and 3 entries
          // there are 6 jobs, and job 4 is mirror 1, entry 1. An empty manifest would give no
          // jobs, so nothing is divided by zero.
          const std::size_t mirror = job / manifest_.size();
          const std::size_t index = job % manifest_.size();
          if (urls[index]) {
            // Dereferenced below without a check, which rests on the entry having passed the test
            // against the origin's base above.
            const auto url = mirrored_url(*urls[index], origin_base_, mirrors[mirror]);
            mirror_findings_[mirror][index] =
                mirror_problem(**head_client, options_.deep ? deep_client->get() : nullptr,
                               manifest_[index], *url);
          }
          // Also counted for entries that are not on mirrors, because the display's total includes
          // them.
          progress.item_done();
        },
        display.interval(), [&] { display.tick(); });
    // Leaves out the entries that were passed over: 2 mirrors and 10 entries, 1 of them outside
    // the base, make 18 URLs.
    const std::size_t checked = mirrors.size() * (manifest_.size() - unmirrored_);
    display.finish(fmt::format("checked {} on {}", counted(checked, "URL", "URLs"),
                               counted(mirrors.size(), "mirror", "mirrors")));
  }

  void report_mirrors() {
    const std::size_t served = manifest_.size() - unmirrored_;
    // The table is empty when no mirror list was given or no client could be made, and then
    // nothing is printed.
    for (std::size_t mirror = 0; mirror < mirror_findings_.size(); ++mirror) {
      std::size_t differ = 0;
      for (const auto& problem : mirror_findings_[mirror]) {
        if (!problem) continue;
        line(*problem);
        ++differ;
      }
      const std::string base = shown_name(mirror_list_->bases[mirror]);
      if (differ == 0) {
        say_out(served == 1 ? fmt::format("mirror {}: serves its 1 entry", base)
                            : fmt::format("mirror {}: serves all {} entries", base, served));
      } else {
        // The verb follows the number served, not the number that differ: "1 of 5 entries differ",
        // but "1 of 1 entry differs". This summary is not a problem itself, as each difference was
        // counted above.
        say_out(fmt::format("mirror {}: {} of {} differ{}", base, differ,
                            counted(served, "entry", "entries"), served == 1 ? "s" : ""));
      }
    }
  }

  void report(const TreeListing& listing) {
    // The launcher fetches a file once for every entry that names it.
    std::map<std::string, std::size_t> first_entry;
    for (std::size_t i = 0; i < manifest_.size(); ++i) {
      // The first entry with a name keeps its place, so a third one is reported against the first,
      // not the second. Positions are told from 1: indexes 0 and 4 read as entries 1 and 5.
      auto [first, added] = first_entry.emplace(folder_name(manifest_[i].name), i);
      if (!added) {
        line(fmt::format("twice: {} (entries {} and {})", shown_name(manifest_[i].name),
                         first->second + 1, i + 1));
      }
      report_entry(manifest_[i], findings_[i]);
    }
    for (const auto& extra : extra_files(listing)) {
      line(fmt::format("extra file: {}", shown_name(extra)));
    }
    for (const auto& fault : listing.faults) {
      // Faults of kinds other than these two are passed over without a line.
      if (fault.kind == TreeFault::Kind::Unreadable) {
        line(fmt::format("cannot read: {} ({})", fault.shown, fault.reason));
      } else if (fault.kind == TreeFault::Kind::BadName) {
        line(fmt::format("extra file: {} ({})", fault.shown, fault.reason));
      }
    }
    report_mirrors();
    const std::size_t count = manifest_.size();
    // Pieced together from the options. Three entries with URLs, a key and 2 mirrors give "3
    // entries and their URLs, and the signatures with 2 mirrors".
    std::string checked = counted(count, "entry", "entries");
    if (options_.urls) checked += count == 1 ? " and its URL" : " and their URLs";
    if (options_.key) {
      checked += options_.urls ? ", and the signature" : " and the signature";
      if (mirror_list_) checked += "s";  // the mirror list's too
    }
    if (mirror_list_) {
      checked += fmt::format(" with {}", counted(mirror_list_->bases.size(), "mirror", "mirrors"));
    }
    say_out(
        fmt::format("checked {}: {}", checked,
                    problems_ == 0 ? "no problems" : counted(problems_, "problem", "problems")));
  }

  void report_entry(const FileManifest& entry, const EntryFindings& findings) {
    const std::string name = shown_name(entry.name);
    // A digest that cannot match gets this line in place of "wrong digest", which is held back
    // below. The other findings of the entry are still told.
    if (!is_md5(entry.md5)) {
      line(fmt::format("not an MD5: {} (manifest {})", name, shown_name(entry.md5)));
    }
    switch (findings.verdict.kind) {
      case FileVerdict::Kind::Missing:
        line("missing: " + name);
        break;
      case FileVerdict::Kind::Unreadable:
        line(fmt::format("cannot read: {} ({})", name, findings.verdict.error));
        break;
      case FileVerdict::Kind::Mismatch:
        if (!is_md5(entry.md5)) break;
        line(fmt::format("wrong digest: {} (manifest {}, file {})", name,
                         shown_name(findings.verdict.expected), findings.verdict.actual));
        break;
      case FileVerdict::Kind::Valid:
        break;
    }
    // Independent of the verdict, so a file with the wrong length can get two lines, one for the
    // digest and one for the size.
    if (findings.disk_size && *findings.disk_size != entry.size) {
      line(fmt::format("wrong size: {} (manifest {} bytes, file {} bytes)", name, entry.size,
                       *findings.disk_size));
    }
    if (findings.url_problem) line(*findings.url_problem);
    if (findings.block_problem) line(*findings.block_problem);
  }

  // Regular files under the folder that no entry names, in name order. A name that differs
  // from an entry's only in letter case is not extra when both lead to the same file, as on a
  // file system blind to case.
  std::vector<std::string> extra_files(const TreeListing& listing) const {
    std::set<std::string> named;
    // A multimap, because several entries may fall together once lower-cased, and each of them is
    // a candidate.
    std::multimap<std::string, std::size_t> by_lower_case;
    for (std::size_t i = 0; i < manifest_.size(); ++i) {
      const std::string name = folder_name(manifest_[i].name);
      named.insert(name);
      by_lower_case.emplace(lower_case(name), i);
    }
    std::vector<std::string> extras;
    for (const auto& file : listing.files) {
      // The exact name is tried first; the disk is asked only about files that no entry names
      // exactly.
      if (named.count(file.name) != 0 || is_same_file_as_entry(file, by_lower_case)) continue;
      extras.push_back(file.name);
    }
    std::sort(extras.begin(), extras.end());
    return extras;
  }

  bool is_same_file_as_entry(const TreeFile& file,
                             const std::multimap<std::string, std::size_t>& by_lower_case) const {
    auto [first, last] = by_lower_case.equal_range(lower_case(file.name));
    for (auto at = first; at != last; ++at) {
      std::error_code error;
      // With an error code the comparison gives false when it fails, so an entry whose file is
      // missing matches nothing and the search goes on.
      if (fs::equivalent(file.path, findings_[at->second].path, error)) return true;
    }
    return false;
  }

  void line(const std::string& text) {
    // The one place where problems are counted. A line that should affect the exit status has to
    // go through here, and one that should not goes to say_out.
    ++problems_;
    say_out(text);
  }

  void say_out(const std::string& text) {
    // A closed standard output still leaves the exit status to tell the result.
    (void)console_.out(text + "\n");
  }

  const CheckOptions& options_;
  ToolConsole& console_;
  Manifest manifest_;
  std::vector<EntryFindings> findings_;
  std::optional<MirrorList> mirror_list_;
  std::string mirror_list_bytes_;  // kept for its signature only
  std::string origin_base_;
  std::vector<std::vector<std::optional<std::string>>> mirror_findings_;  // per mirror, per entry
  // Set while the mirrors are checked and read again in the report, to work out how many entries a
  // mirror serves.
  std::size_t unmirrored_ = 0;
  std::size_t problems_ = 0;
};

}  // namespace

int run_check(const CheckOptions& options, ToolConsole& console) {
  // A release check takes over completely: none of the steps above run for it.
  if (options.release) return run_release_check(options, console);
  return Check(options, console).run();
}

}  // namespace drovanta
