#pragma once

#include <filesystem>
#include <stop_token>

#include "common/expected.h"
#include "net/http_client.h"
#include "published/release_document.h"

namespace drovanta {

// The launcher's program and the files an update puts beside it. Every step of an update leaves
// a program under the launcher's own name: the new version waits as "X.new" until it runs and
// the old one has ended, and then takes the name in one rename.
struct LauncherFiles {
  std::filesystem::path program;  // X: the name players start

  std::filesystem::path pending() const { return with_suffix(".new"); }        // verified, waiting
  std::filesystem::path download() const { return with_suffix(".new.part"); }  // arriving
  std::filesystem::path previous() const { return with_suffix(".old"); }       // the replaced one
  std::filesystem::path handoff() const { return with_suffix(".handoff"); }  // "PID started|ready"

 private:
  std::filesystem::path with_suffix(const char* suffix) const;
};

// The files of the running program; one that runs as its pending copy ("X.new") belongs to X.
LauncherFiles launcher_files_of(const std::filesystem::path& running_program);

// Whether the program's folder takes new files (an administrator's install may not).
bool program_folder_writable(const LauncherFiles& files);

// Downloads the executable to files.pending() through files.download(), checking its size and
// SHA-256 while it arrives; the pending file appears only when both match, marked executable.
Expected<void> download_pending_executable(HttpClient& client, const ReleaseAsset& executable,
                                           const LauncherFiles& files, std::stop_token stop = {});

// Removes what an ended or broken update left: the previous program, a hand-over note and a
// partial download. Never the pending program.
void remove_update_leftovers(const LauncherFiles& files);

}  // namespace drovanta
