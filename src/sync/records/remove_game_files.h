#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace drovanta {

// What removing the recorded game files did.
struct GameFilesRemoval {
  std::vector<std::string> summaries;  // one line per installation directory
  std::vector<std::string> notes;      // names refused or passed over; not failures
  std::vector<std::string> problems;   // what could not be removed or read
  bool complete() const { return problems.empty(); }
};

// Removes, for every record of installed files in the app data folder, the files it names and
// then the folders that became empty, deepest first, up to the installation directory itself.
// Nothing is removed recursively: files the launcher did not record stay, and so do their
// folders. A name is checked again as a manifest name is, and a name whose path passes through
// a link (or junction) is passed over, so a tampered record cannot reach outside its directory.
// A record whose every file is gone is removed, with the journal of partial files of the same
// directory; a record that cannot be read is reported and nothing is removed for it.
GameFilesRemoval remove_recorded_game_files(const std::filesystem::path& app_data_dir);

}  // namespace drovanta
