/*
 * Compares a release document with local executables and, when asked, with what its URLs serve.
 * run() loads the key and the document first, then checks the signature, each system's file and
 * the URLs. Input that cannot be used ends the run with status 2, whereas a mismatch goes through
 * problem(), which prints and counts it so that the later checks still run. The count at the end
 * decides between 0 and 1.
 */
#include "manifest_tool/release_document_check.h"

#include <optional>

#include <fmt/format.h>

#include "manifest_tool/manifest_document.h"
#include "manifest_tool/progress.h"
#include "manifest_tool/release_command.h"
#include "manifest_tool/shown_name.h"
#include "manifest_tool/signature_file.h"
#include "manifest_tool/url_check.h"
#include "published/release_document.h"

namespace drovanta {
namespace {

class ReleaseCheck {
 public:
  ReleaseCheck(const CheckOptions& options, ToolConsole& console)
      : options_(options), console_(console) {}

  int run() {
    // Two levels: a failure means that a key was given but cannot be used, while success may hold
    // no key at all.
    auto key = load_optional_key(options_.key);
    if (!key) return usage_error(console_, "check", key.error());
    auto text =
        read_bounded_file(*options_.release, kMaxReleaseDocumentBytes, "the release document");
    // A failed read is turned into a failed document, so the one message below covers both cases.
    // It also means that `text` holds a value wherever `document` does.
    Expected<ReleaseDocument> document =
        text ? parse_release_document(*text) : Expected<ReleaseDocument>(text.failure());
    if (!document) {
      return usage_error(console_, "check",
                         fmt::format("cannot use the release document {}: {}",
                                     shown_path(*options_.release), document.error()));
    }
    document_ = std::move(*document);
    // Uses the bytes as read: a signature covers the exact file, which the parsed document could
    // not reproduce.
    check_signature(*key, *text);
    // The entries point into document_, so it must stay unchanged while they are in use.
    const auto systems = release_systems(options_.windows, options_.linux_executable, document_);
    for (const auto& system : systems) {
      // Ends without the summary line, though problems found before this may already have been
      // printed.
      if (auto usable = check_system(system); usable != 0) return usable;
    }
    if (options_.urls) check_urls(systems);
    say(fmt::format("checked release {}{}: {}", document_.version,
                    options_.key ? " and its signature" : "",
                    problems_ == 0 ? "no problems" : counted(problems_, "problem", "problems")));
    return problems_ == 0 ? 0 : 1;
  }

 private:
  void check_signature(const std::optional<PublicKey>& key, std::string_view bytes) {
    const auto finding = signature_finding(*options_.release, bytes, key, console_);
    // Empty when no key was given: the signature then adds neither a line here nor a problem.
    if (!finding) return;
    if (finding->problem) {
      problem(finding->line);
    } else {
      say(finding->line);
    }
  }

  // Compares the executable given with the system's entry; 2 when it cannot be read.
  int check_system(const ReleaseSystem& system) {
    const auto& asset = *system.asset;
    const auto& executable = *system.executable;
    if (!executable) {
      // A system that has neither a file nor an entry passes silently. Warnings go through say()
      // and are not counted, so a run with warnings alone still returns 0.
      if (asset) say(fmt::format("warning: {}: no file given to compare with", system.name));
      return 0;
    }
    if (!asset) {
      say(fmt::format("warning: {}: the document names no such executable; {} not checked",
                      system.name, shown_path(*executable)));
      return 0;
    }
    auto facts = file_facts(*executable);
    if (!facts) return usage_error(console_, "check", facts.error());
    if (facts->size != asset->size) {
      problem(fmt::format("size differs: {} (document {} bytes, {} {} bytes)", system.name,
                          asset->size, shown_path(*executable), facts->size));
    }
    // Tested even when the size differs: a file with one byte too many gives two lines and adds 2
    // to problems_.
    if (facts->sha256 != asset->sha256) {
      problem(fmt::format("SHA-256 differs: {} (document {}, {} {})", system.name, asset->sha256,
                          shown_path(*executable), facts->sha256));
    }
    return 0;
  }

  void check_urls(const std::array<ReleaseSystem, 2>& systems) {
    auto client = url_check_client(options_.url_time_limit);
    if (!client) {
      // Counted once, not per URL, and as a problem rather than bad input, so the summary still
      // follows and the status is 1.
      problem(fmt::format("url unreachable: no HTTP client ({})", client.error()));
      return;
    }
    for (const auto& system : systems) {
      const auto& asset = *system.asset;
      if (!asset) continue;
      if (auto url = url_problem(**client, {system.name, asset->url, "", asset->size})) {
        problem(*url);
      }
    }
  }

  // Whatever should change the exit status must come through here, since say() alone does not
  // count.
  void problem(const std::string& line) {
    ++problems_;
    say(line);
  }

  void say(const std::string& line) {
    // A closed standard output still leaves the exit status to tell the result.
    (void)console_.out(line + "\n");
  }

  const CheckOptions& options_;
  ToolConsole& console_;
  ReleaseDocument document_;
  std::size_t problems_ = 0;
};

}  // namespace

int run_release_check(const CheckOptions& options, ToolConsole& console) {
  return ReleaseCheck(options, console).run();
}

}  // namespace drovanta
