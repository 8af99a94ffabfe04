/*
 * Deletes the game files named in the launcher's records, then the folders left empty, and reports
 * what was done. Each readable record goes to a RecordRemoval, which checks a name, looks up its
 * path without following links, deletes a regular file and collects the folders above it. Folders
 * have their turn after all files, and the summary counts what remains after both. Notes tell of
 * things left alone on purpose; problems found during a removal also keep its record, so that a
 * later call can try again.
 */
#include "sync/records/remove_game_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>

#include "common/utf8_path.h"
#include "platform/file_links.h"
#include "published/file_manifest.h"
#include "published/install_path.h"
#include "sync/records/verified_files.h"
#include "sync/records/installed_files.h"
#include "sync/records/transfer_journal.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

std::string counted(std::size_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

std::string shown(const fs::path& path) {
  return fmt::format("'{}'", utf8_from_path(path));
}

// Missing also covers a path that is blocked midway by something other than a folder; Other is an
// existing last component that is neither a regular file nor a link.
enum class Found { Missing, File, Other, Link, Unreadable };

struct Lookup {
  Found found = Found::Missing;
  std::string error;
};

// What is at the name's path, looked at one component at a time from the directory down, so
// that no link on the way is followed.
Lookup look_up(const fs::path& dir, const std::vector<std::string_view>& parts) {
  fs::path path = dir;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    path /= path_from_utf8(parts[i]);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // Tested before the error, which may be set for a missing path as well.
    if (status.type() == fs::file_type::not_found) return {Found::Missing, {}};
    if (error) return {Found::Unreadable, error.message()};
    // Asked before the type is judged, or a symbolic link would pass for Other, or for Missing
    // when it stands midway.
    auto link = is_link(path);
    if (!link) return {Found::Unreadable, link.error()};
    if (*link) return {Found::Link, {}};
    const bool last = i + 1 == parts.size();
    if (last) return {status.type() == fs::file_type::regular ? Found::File : Found::Other, {}};
    // Nothing can exist below a component that is not a folder.
    if (status.type() != fs::file_type::directory) return {Found::Missing, {}};
  }
  // Reached only when there are no parts.
  return {Found::Missing, {}};
}

// A folder between the directory and a recorded file, as the parts of its name.
using Folder = std::vector<std::string>;

fs::path folder_path(const fs::path& dir, const Folder& folder) {
  fs::path path = dir;
  for (const std::string& part : folder) path /= path_from_utf8(part);
  return path;
}

// Removes the folder when it is an empty folder and not a link; anything else stays.
Expected<bool> remove_if_empty(const fs::path& path) {
  std::error_code error;
  if (fs::symlink_status(path, error).type() != fs::file_type::directory) return false;
  auto link = is_link(path);
  if (!link || *link) return false;
  // A folder that has content or cannot be examined simply stays, with false. Only a failed
  // deletion of a folder seen to be empty is an error.
  if (!fs::is_empty(path, error) || error) return false;
  if (!fs::remove(path, error) || error) {
    return fail("Could not remove the empty folder " + shown(path) + ": " + error.message());
  }
  return true;
}

// Entries left in the folders the game files occupied, other than those folders themselves.
std::size_t count_others(const fs::path& dir, const std::set<Folder>& folders) {
  // Built from the same dir as the paths the iterator gives, so the two compare equal. With the
  // folders "" and "data", a directory holding "data" and "save.txt" counts 1. A folder that is
  // not among them counts as one entry, whatever it holds.
  std::set<fs::path> own;
  for (const Folder& folder : folders) own.insert(folder_path(dir, folder));
  std::size_t others = 0;
  for (const fs::path& path : own) {
    std::error_code error;
    if (fs::symlink_status(path, error).type() != fs::file_type::directory) continue;
    auto link = is_link(path);
    if (!link || *link) continue;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
      if (!own.contains(it->path())) ++others;
    }
  }
  return others;
}

// Removes the files of one record and adds the outcome to a report shared by all records. It keeps
// references to both, so they must outlive it, and its counters are never reset, so each object
// serves one run.
class RecordRemoval {
 public:
  RecordRemoval(const InstalledRecord& record, GameFilesRemoval& report)
      : record_(record), dir_(path_from_utf8(record.install_dir)), report_(report) {}

  // True when nothing recorded is left to remove.
  bool run() {
    // A relative path would be resolved against the working directory and could reach unrelated
    // files.
    if (!dir_.is_absolute()) {
      report_.problems.push_back("The record of installed files names the folder '" +
                                 record_.install_dir +
                                 "', which is not an absolute path: nothing was removed there");
      return false;
    }
    // Makes the installation directory itself a candidate, so it goes too when nothing is left in
    // it.
    folders_.insert(Folder{});
    for (const std::string& name : record_.names) remove_file(name);
    remove_empty_folders();
    // Counted after the removals: folders already gone are skipped by count_others.
    report_.summaries.push_back(fmt::format(
        "Removed {} from {}; kept {}", counted(removed_, "game file", "game files"), shown(dir_),
        counted(count_others(dir_, folders_), "other file or folder", "other files or folders")));
    return !failed_;
  }

 private:
  void remove_file(const std::string& name) {
    // The record is only a file on disk, so its names are checked again before anything is
    // deleted. A refused name is a note and does not keep the record.
    if (auto allowed = check_manifest_name(name); !allowed) {
      report_.notes.push_back(fmt::format("Skipped the recorded name {} in {}: {}",
                                          "\"" + name + "\"", shown(dir_), allowed.error()));
      return;
    }
    const auto parts = manifest_name_parts(name);
    if (parts.empty()) return;
    const Lookup lookup = look_up(dir_, parts);
    const fs::path path = install_path(record_.install_dir, name);
    switch (lookup.found) {
      // Returning here leaves the folders on this path uncollected, so this name gives no cause to
      // remove them.
      case Found::Link:
        report_.notes.push_back("Skipped " + shown(path) + ": its path passes through a link");
        return;
      case Found::Unreadable:
        fail_with("Could not examine " + shown(path) + ": " + lookup.error);
        return;
      case Found::Other:
        report_.notes.push_back("Kept " + shown(path) + ": it is not a regular file");
        // Goes on to collect the folders, as Missing does: a call after a partly failed one finds
        // files gone but may still have their folders to clear.
        break;
      case Found::Missing:
        break;
      case Found::File: {
        std::error_code error;
        if (fs::remove(path, error) && !error) {
          ++removed_;
        } else {
          fail_with("Could not remove " + shown(path) + ": " + error.message());
        }
        break;
      }
    }
    // "data/maps/a.pak" adds the folders "data" and "data/maps"; the last part is the file and is
    // left out.
    Folder folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      folder.emplace_back(parts[i]);
      folders_.insert(folder);
    }
  }

  // Deepest first, so a folder emptied by its emptied subfolders goes as well.
  void remove_empty_folders() {
    std::vector<Folder> deepest_first(folders_.begin(), folders_.end());
    // Depth is the number of parts: "data/maps" (2) comes before "data" (1), and the directory
    // itself (0) comes last.
    std::stable_sort(deepest_first.begin(), deepest_first.end(),
                     [](const Folder& a, const Folder& b) { return a.size() > b.size(); });
    for (const Folder& folder : deepest_first) {
      if (auto removed = remove_if_empty(folder_path(dir_, folder)); !removed) {
        fail_with(removed.error());
      }
    }
  }

  void fail_with(std::string problem) {
    report_.problems.push_back(std::move(problem));
    // Never cleared again: one problem makes run() return false, though the remaining names are
    // still handled.
    failed_ = true;
  }

  const InstalledRecord& record_;
  const fs::path dir_;
  GameFilesRemoval& report_;
  std::set<Folder> folders_;  // the directory itself is the empty one
  std::size_t removed_ = 0;
  bool failed_ = false;
};

std::vector<fs::path> record_files(const fs::path& app_data_dir, GameFilesRemoval& report) {
  std::vector<fs::path> found;
  const fs::path folder = app_data_dir / kInstalledRecordFolder;
  std::error_code error;
  // No folder means that nothing was recorded, which is not a problem.
  if (!fs::exists(folder, error)) return found;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Passes over temporaries of interrupted writes, which end in ".tmp".
    if (it->path().extension() == ".json") found.push_back(it->path());
  }
  // The records listed before the error are still returned and processed.
  if (error) {
    report.problems.push_back("Could not list the records of installed files in " + shown(folder) +
                              ": " + error.message());
  }
  // A directory is listed in no fixed order; sorting keeps the report's order the same between
  // calls.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

GameFilesRemoval remove_recorded_game_files(const fs::path& app_data_dir) {
  GameFilesRemoval report;
  for (const fs::path& file : record_files(app_data_dir, report)) {
    auto record = read_installed_record(file);
    if (!record) {
      report.problems.push_back("Could not read the record of installed files " + shown(file) +
                                ": " + record.error() + "; nothing was removed for it");
      // One unreadable record does not stop the others, and its file stays.
      continue;
    }
    // After a failure the record must stay, as it is what names the files still to be removed.
    if (!RecordRemoval(*record, report).run()) continue;
    std::error_code ignored;
    // Failed deletions are ignored: if the record stays, the next call finds its files missing and
    // tries again to delete it. The install directory's text, not this file's name, leads to the
    // other two files.
    fs::remove(file, ignored);
    fs::remove(TransferJournal::file_for(app_data_dir, record->install_dir), ignored);
    fs::remove(verified_files_file(app_data_dir, record->install_dir), ignored);
  }
  return report;
}

}  // namespace drovanta
