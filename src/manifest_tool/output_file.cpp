/*
 * Replaces files by way of a temporary neighbour that is renamed over the target, and recognises
 * the names such neighbours have. begin() creates the temporary file and arms its removal on
 * interrupt; afterwards commit() writes, flushes and renames it, or discard() closes and removes
 * it, and pending_ tells whether that is still to come. check_output_file() uses begin() without
 * commit() as a trial and leaves the clearing up to the destructor. manifest_own_files() depends
 * on is_pending_output_name(), so that test must change together with the name built in begin().
 */
#include "manifest_tool/output_file.h"

#include <random>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/utf8_path.h"
#include "manifest_tool/shown_name.h"
#include "platform/file_links.h"
#include "platform/interrupt_cleanup.h"

namespace drovanta {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";
// begin() has this width as the literal 08 in its format string, so the two must stay equal.
constexpr std::size_t kHexDigits = 8;

}  // namespace

Expected<PendingOutput> PendingOutput::begin(const std::filesystem::path& target) {
  std::random_device random;
  std::string last_error;
  // A name that is taken is tried again with other digits; anything else fails at once.
  for (int attempt = 0; attempt < 10; ++attempt) {
    // The ending is added to the full file name: for "m.json" and the number 0x1a2b the result is
    // "m.json.00001a2b.tmp". Staying in the target's folder lets commit() rename it without
    // crossing to another file system.
    std::filesystem::path temp = target;
    temp += path_from_utf8(fmt::format(".{:08x}{}", random(), kTempSuffix));
    auto file = RegularFile::create_new(temp);
    if (file) {
      // Armed only once the file is ours: a name that was taken is never removed.
      remove_on_interrupt(temp);
      return PendingOutput(target, std::move(temp), std::move(*file));
    }
    last_error = file.error();
    // symlink_status does not follow links, so a dangling link counts as a taken name too. When
    // nothing has the name, as with a missing folder, other digits would not help and the loop
    // ends.
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::symlink_status(temp, ignored))) break;
  }
  return fail(last_error);
}

PendingOutput::PendingOutput(std::filesystem::path target, std::filesystem::path temp,
                             RegularFile file)
    : target_(std::move(target)), temp_(std::move(temp)), file_(std::move(file)), pending_(true) {}

// The source gives up pending_, or its destructor would call discard() and disarm the interrupt
// cleanup that the new owner still needs.
PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      file_(std::move(other.file_)),
      pending_(std::exchange(other.pending_, false)) {}

PendingOutput::~PendingOutput() {
  discard();
}

void PendingOutput::discard() {
  if (!pending_) return;
  pending_ = false;
  file_ = RegularFile();  // closed first: Windows removes no open file
  std::error_code ignored;
  std::filesystem::remove(temp_, ignored);
  // Disarmed only after the removal, so that an interrupt in between still finds the file
  // registered.
  keep_on_interrupt();
}

// Works once: success and failure both clear pending_, so a second call gets the error below.
Expected<void> PendingOutput::commit(std::string_view content) {
  if (!pending_) return fail("the output was already written or given up");
  auto written = file_.write_all(content);
  // Flushed before the rename; otherwise a crash could leave the target's name on content that
  // never reached the disk.
  if (written) written = file_.sync_to_disk();
  if (!written) {
    discard();
    return written;
  }
  // Closed before the rename, which Windows can refuse for an open file.
  file_ = RegularFile();
  std::error_code error;
  std::filesystem::rename(temp_, target_, error);
  if (error) {
    discard();
    return fail(error.message());
  }
  // The temporary name no longer exists, so the destructor must have nothing left to remove.
  pending_ = false;
  keep_on_interrupt();
  return {};
}

Expected<void> write_output(const std::filesystem::path& target, std::string_view content) {
  auto output = PendingOutput::begin(target);
  if (!output) return output.failure();
  return output->commit(content);
}

int check_output_file(ToolConsole& console, std::string_view command,
                      const std::filesystem::path& output) {
  std::error_code error;
  if (std::filesystem::is_directory(output, error)) {
    return usage_error(console, command, fmt::format("{} is a folder", shown_path(output)));
  }
  // A bare name such as "out.json" has no parent path and lies in the current folder.
  const std::filesystem::path folder =
      output.has_parent_path() ? output.parent_path() : std::filesystem::path(".");
  std::string problem;
  if (auto exists = check_is_folder(folder); !exists) {
    problem = fmt::format("its folder {}", exists.error());
  } else if (auto trial = PendingOutput::begin(output); !trial) {
    // A trial temporary file, removed at once: the real one is made only to write.
    problem = trial.error();
  }
  if (problem.empty()) return 0;
  console.err(cannot_write_message(output, problem) + "\n");
  return 1;
}

std::string cannot_write_message(const std::filesystem::path& output, std::string_view reason) {
  return fmt::format("cannot write {}: {}", shown_path(output), reason);
}

bool is_pending_output_name(const std::filesystem::path& name,
                            const std::filesystem::path& target_name) {
  // Compared in the system's own form: a name that is not valid text is simply not one of them.
  using Char = std::filesystem::path::value_type;
  const auto& text = name.native();
  auto prefix = target_name.native();
  prefix += Char('.');
  // The equal length keeps the indexing below in range. For the target "m.json" it is 7 + 8 + 4 =
  // 19, the length of "m.json.0123abcd.tmp".
  if (text.size() != prefix.size() + kHexDigits + kTempSuffix.size()) return false;
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = 0; i < kHexDigits; ++i) {
    const Char c = text[prefix.size() + i];
    // Lower case only, as the {:08x} in begin() writes it.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  for (std::size_t i = 0; i < kTempSuffix.size(); ++i) {
    if (text[prefix.size() + kHexDigits + i] != Char(kTempSuffix[i])) return false;
  }
  return true;
}

SkipTest manifest_own_files(const std::filesystem::path& manifest) {
  std::filesystem::path folder = manifest.parent_path();
  if (folder.empty()) folder = ".";
  auto resolved_folder = resolved_path(folder);
  if (!resolved_folder) return {};
  std::filesystem::path name = manifest.filename();
  std::filesystem::path signature = name;
  signature += ".minisig";
  // The test owns copies of its paths, so it can outlive this call. It compares the folder as
  // well, so a file of the same name in a subfolder is not skipped.
  return [folder = *resolved_folder, name, signature](const std::filesystem::path& resolved) {
    if (resolved.parent_path() != folder) return false;
    const std::filesystem::path file = resolved.filename();
    return file == name || file == signature || is_pending_output_name(file, name);
  };
}

}  // namespace drovanta
