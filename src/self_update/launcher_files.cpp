/*
 * Works out where an update's files lie beside the launcher's program, and fills and clears them.
 * A download is counted and hashed piece by piece on its way into the ".new.part" file, and a
 * rename gives it the ".new" name only after every check has passed. The clean-up leaves that
 * ".new" file alone, since it may still be waiting to run.
 */
#include "self_update/launcher_files.h"

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <span>
#include <system_error>

#include "platform/file_io.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

// The size test must come first: for a text shorter than the ending, the subtraction would wrap
// around.
bool ends_with(const fs::path::string_type& text, const fs::path::string_type& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// On failure the file may hold part of the body; the caller removes it.
Expected<void> receive_into(HttpClient& client, const ReleaseAsset& executable, RegularFile& file,
                            std::stop_token stop) {
  Sha256 digest;
  std::uint64_t received = 0;
  // Kept outside the callback so that the final error can name the server's status.
  std::optional<long> refused_status;
  auto failure = client.get(
      executable.url,
      [&](const HttpHead& head) -> HttpStep {
        if (head.status >= 200 && head.status <= 299) return {};
        refused_status = head.status;
        return fail("the body of a failed response is not read");
      },
      [&](std::string_view piece) -> HttpStep {
        // `received` never passes the announced size, so the subtraction cannot wrap. With 100
        // bytes announced and 90 received, a piece of 10 is taken and one of 11 is refused before
        // any of it is written.
        if (piece.size() > executable.size - received) {
          return fail(
              fmt::format("the server sent more than the {} bytes announced", executable.size));
        }
        received += piece.size();
        digest.update(std::as_bytes(std::span(piece.data(), piece.size())));
        return file.write_all(piece);
      },
      stop);
  // Tested before `failure`, so that a refused response is reported by its status and not by the
  // callback's own message.
  if (refused_status) return fail("the server answered " + status_text(*refused_status));
  if (failure) return fail(failure->message);
  // Too many bytes were stopped above; this catches a body that ended early.
  if (received != executable.size) {
    return fail(fmt::format("{} bytes arrived of the {} announced", received, executable.size));
  }
  if (digest.finish_hex() != executable.sha256) return fail("its SHA-256 is not the one signed");
  // Synced before the caller renames the file, so that the pending name is not given to content
  // still on its way to the disk.
  return file.sync_to_disk();
}

}  // namespace

// `+=` appends to the file name itself, where `/` would start a new path component: "X" becomes
// "X.new".
fs::path LauncherFiles::with_suffix(const char* suffix) const {
  fs::path path = program;
  path += suffix;
  return path;
}

LauncherFiles launcher_files_of(const fs::path& running_program) {
  const fs::path::string_type pending_suffix = fs::path(".new").native();
  const auto& name = running_program.native();
  // Without this, a launcher running as "X.new" would look for its pending version at "X.new.new".
  if (ends_with(name, pending_suffix)) {
    return LauncherFiles{fs::path(name.substr(0, name.size() - pending_suffix.size()))};
  }
  return LauncherFiles{running_program};
}

bool program_folder_writable(const LauncherFiles& files) {
  fs::path probe = files.program;
  probe += ".write-test";
  auto created = RegularFile::create_new(probe);
  if (!created) return false;
  *created = RegularFile();
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

Expected<void> download_pending_executable(HttpClient& client, const ReleaseAsset& executable,
                                           const LauncherFiles& files, std::stop_token stop) {
  std::error_code ec;
  // A missing file is the usual case, so the result is not looked at.
  fs::remove(files.download(), ec);
  auto file = RegularFile::create_new(files.download());
  if (!file)
    return fail(fmt::format("cannot create {}: {}", files.download().string(), file.error()));
  auto received = receive_into(client, executable, *file, stop);
  *file = RegularFile();
  if (!received) {
    fs::remove(files.download(), ec);
    return fail(fmt::format("{}: {}", executable.url, received.error()));
  }
  fs::permissions(files.download(),
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  // The rename also replaces a pending program left from an earlier fetch.
  fs::rename(files.download(), files.pending(), ec);
  if (ec) {
    fs::remove(files.download(), ec);
    return fail(fmt::format("cannot move the new launcher into {}: {}", files.pending().string(),
                            ec.message()));
  }
  return {};
}

void remove_update_leftovers(const LauncherFiles& files) {
  std::error_code ec;
  for (const auto& leftover : {files.previous(), files.handoff(), files.download()}) {
    // The error code keeps a missing or locked file from throwing, so the remaining ones are still
    // tried.
    fs::remove(leftover, ec);
  }
}

}  // namespace drovanta
