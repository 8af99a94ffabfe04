/*
 * Builds a release document from the executables given and writes it through write_output().
 * Release::run() checks the version, the base URL, the files and the output place before it hashes
 * anything, so that a mistake shows up before the long reads. release_systems() pairs each
 * executable option with the document entry it fills, which lets one loop body serve both systems.
 * The release check uses the same pairing and the same file_facts().
 */
#include "manifest_tool/release_command.h"

#include <memory>
#include <span>

#include <fmt/format.h>

#include "common/utf8_path.h"
#include "manifest_tool/output_file.h"
#include "manifest_tool/shown_name.h"
#include "manifest_tool/url_encoding.h"
#include "platform/file_io.h"

namespace drovanta {

// The entries hold pointers to the arguments, so the options and the document must outlive the
// array. Writing through `asset` changes the document itself.
std::array<ReleaseSystem, 2> release_systems(const std::optional<std::filesystem::path>& windows,
                                             const std::optional<std::filesystem::path>& linux_file,
                                             ReleaseDocument& document) {
  return {ReleaseSystem{"windows", &windows, &document.windows},
          ReleaseSystem{"linux", &linux_file, &document.linux}};
}

Expected<FileFacts> file_facts(const std::filesystem::path& path) {
  auto file = RegularFile::open_for_reading(path);
  if (!file) return fail(fmt::format("cannot read {}: {}", shown_path(path), file.error()));
  // One buffer of 64 KiB serves the whole file, so memory use does not grow with the file's size.
  constexpr std::size_t kPiece = 1 << 16;
  auto buffer = std::make_unique<char[]>(kPiece);
  Sha256 hash;
  FileFacts facts;
  for (;;) {
    auto got = file->read(buffer.get(), kPiece);
    if (!got) return fail(fmt::format("cannot read {}: {}", shown_path(path), got.error()));
    // A read of zero bytes is the end of the file; an empty file gets here at once, with size 0.
    if (*got == 0) break;
    hash.update(std::as_bytes(std::span(buffer.get(), *got)));
    // Counted from the bytes that were hashed, not asked of the file system, so size and hash
    // describe the same content even if the file changes meanwhile.
    facts.size += *got;
  }
  facts.sha256 = hash.finish_hex();
  return facts;
}

namespace {

class Release {
 public:
  Release(const ReleaseOptions& options, ToolConsole& console)
      : options_(options), console_(console) {}

  int run() {
    // Only the verdict is used; the document gets the version text as it was given.
    if (auto version = parse_version(options_.version); !version) {
      return usage_error(console_, "release", version.error());
    }
    auto base = checked_base_url(options_.base_url);
    if (!base) return usage_error(console_, "release", base.error());
    for (const auto& system :
         release_systems(options_.windows, options_.linux_executable, document_)) {
      // The first star follows the pointer, the second on the next line opens the optional. A
      // system without an executable is passed over and its entry stays empty.
      if (!*system.executable) continue;
      const auto& path = **system.executable;
      if (auto regular = regular_file_check(path); !regular) {
        return usage_error(
            console_, "release",
            fmt::format("--{} {}: {}", system.name, shown_path(path), regular.error()));
      }
    }
    // The status is handed on as it is: 2 for a folder, 1 for a place that refuses the file.
    if (auto usable = check_output_file(console_, "release", options_.output); usable != 0) {
      return usable;
    }

    document_.version = options_.version;
    document_.page = options_.page;
    for (const auto& system :
         release_systems(options_.windows, options_.linux_executable, document_)) {
      if (!*system.executable) continue;
      const auto& path = **system.executable;
      auto facts = file_facts(path);
      if (!facts) return failure(facts.error());
      // Known only after the read, and still before anything has been written.
      if (facts->size == 0) {
        return usage_error(console_, "release",
                           fmt::format("--{} {} is empty", system.name, shown_path(path)));
      }
      *system.asset = ReleaseAsset{file_url(*base, utf8_from_path(path.filename())), facts->size,
                                   std::move(facts->sha256)};
    }

    // What the launcher would refuse is never published.
    const std::string text = release_document_json(document_);
    // The text parsed here is the same string that is written below, so the check covers the exact
    // bytes.
    if (auto readable = parse_release_document(text); !readable) {
      return usage_error(console_, "release",
                         "the launcher would refuse the document: " + readable.error());
    }
    // The earlier trial does not rule out a failure here, for instance when the disk has filled up
    // since.
    if (auto written = write_output(options_.output, text); !written) {
      return failure(cannot_write_message(options_.output, written.error()));
    }
    console_.err(
        fmt::format("wrote release {} to {}\n", document_.version, shown_path(options_.output)));
    return 0;
  }

 private:
  int failure(const std::string& message) {
    console_.err(message + "\n");
    return 1;
  }

  // Held by reference, which is enough because run_release() finishes with the object before it
  // returns.
  const ReleaseOptions& options_;
  ToolConsole& console_;
  ReleaseDocument document_;
};

}  // namespace

int run_release(const ReleaseOptions& options, ToolConsole& console) {
  return Release(options, console).run();
}

}  // namespace drovanta
