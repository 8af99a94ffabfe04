/*
 * Removes the recorded game files without a window and turns the outcome into output and an exit
 * code. Notes and problems go to standard error, summaries to standard output.
 */
#include "host/remove_game_files_command.h"

#include "common/utf8_path.h"
#include "platform/diag.h"
#include "sync/records/remove_game_files.h"

namespace drovanta {

int remove_game_files_command(Paths& paths) {
  auto data_dir = paths.app_data_dir();
  // A relative folder is refused too, since it would resolve against whatever the current
  // directory happens to be.
  if (!data_dir || data_dir->is_relative()) {
    diag::err("Could not remove the game files: the app data folder is unknown" +
              (data_dir ? std::string(" (not an absolute path)") : ": " + data_dir.error()));
    return 1;
  }
  const GameFilesRemoval removal = remove_recorded_game_files(*data_dir);
  for (const std::string& line : removal.notes) diag::err(line);
  for (const std::string& line : removal.problems) diag::err(line);
  for (const std::string& line : removal.summaries) diag::out(line);
  // Both tests matter: with no summaries but an incomplete removal, "nothing to remove" would be
  // untrue.
  if (removal.summaries.empty() && removal.complete()) {
    diag::out("No game files are recorded in '" + utf8_from_path(*data_dir) +
              "': nothing to remove");
  }
  if (!removal.complete()) {
    diag::err("Some game files could not be removed; the records of those folders are kept");
    return 1;
  }
  return 0;
}

}  // namespace drovanta
