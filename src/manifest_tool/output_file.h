#pragma once

#include <filesystem>
#include <string_view>

#include "common/expected.h"
#include "manifest_tool/tool_console.h"
#include "manifest_tool/tree_walk.h"
#include "platform/file_io.h"

namespace drovanta {

// A file that is replaced whole or not at all. The new content goes to a temporary file beside
// the target ("<name>.<8 hex digits>.tmp", created new, never an existing one), is flushed to the
// disk and then renamed over the target, so readers see the old file or the new one, never half
// of one. Until commit succeeds, the temporary file is removed when the object goes away or the
// process is interrupted (see interrupt_cleanup.h), and the target is left as it was.
class PendingOutput {
 public:
  static Expected<PendingOutput> begin(const std::filesystem::path& target);

  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&&) = delete;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();

  const std::filesystem::path& temp_path() const { return temp_; }
  Expected<void> commit(std::string_view content);

 private:
  PendingOutput(std::filesystem::path target, std::filesystem::path temp, RegularFile file);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  RegularFile file_;
  bool pending_ = false;
};

// Replaces the target with the content through a PendingOutput made only now.
Expected<void> write_output(const std::filesystem::path& target, std::string_view content);

// Finds, before any work is done, an output file that could not be written: one that is a folder
// (told as the command's usage error, 2), or whose folder is missing or refuses a temporary file
// ("cannot write FILE: ...", 1). Returns 0 when it can be written.
int check_output_file(ToolConsole& console, std::string_view command,
                      const std::filesystem::path& output);

// "cannot write FILE: reason".
std::string cannot_write_message(const std::filesystem::path& output, std::string_view reason);

// Whether `name` is the name of a temporary file that PendingOutput makes for `target_name`.
bool is_pending_output_name(const std::filesystem::path& name,
                            const std::filesystem::path& target_name);

// The files that belong to a manifest file and never into a listing: the file itself, its
// signature (FILE.minisig) and PendingOutput's temporary files for it, found by their resolved
// paths. Skips nothing when the manifest's folder cannot be resolved.
SkipTest manifest_own_files(const std::filesystem::path& manifest);

}  // namespace drovanta
