#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/expected.h"
#include "published/file_manifest.h"

namespace drovanta {

// A transfer that ended before its file was whole: what the next attempt may continue.
struct PartialTransfer {
  std::string url;
  std::uint64_t size = 0;   // the entry's size
  std::string validator;    // the server's strong ETag, or its Last-Modified date
  std::uint64_t bytes = 0;  // leading bytes of the file known to be on disk

  bool operator==(const PartialTransfer&) const = default;
};

// The launcher's own record of one installation directory's unfinished downloads, kept in the
// app data folder. Each change is written to a new file, flushed and renamed over the old one,
// so a crash at any moment leaves either record whole; bytes are recorded only after they have
// reached the disk, so the record never claims bytes that are not there. A record that cannot
// be read, holds a value of another type, or belongs to another directory, is treated as empty.
// Safe from several threads.
class TransferJournal {
 public:
  // The record of `install_dir` under `app_data_dir`; an empty one when there is none.
  static TransferJournal load(const std::filesystem::path& app_data_dir,
                              const std::string& install_dir);
  // A journal that keeps nothing (no app data folder, or resuming turned off).
  TransferJournal() = default;

  TransferJournal(TransferJournal&& other) noexcept;
  TransferJournal& operator=(TransferJournal&& other) noexcept;

  // True when a run in the directory began downloading and has not completed since.
  bool unfinished() const;
  // True when a run has once completed in the directory (since the record was made: an
  // older launcher's record never says so).
  bool completed() const;
  // What may be continued of the entry: its URL and size must be the ones recorded.
  std::optional<PartialTransfer> partial(const FileManifest& entry) const;

  // Each change is saved at once; a failure to save is logged and otherwise ignored, since
  // the journal only saves time.
  void set_unfinished(bool unfinished);
  // A run has completed: nothing is unfinished, and the directory holds a whole installation.
  void set_completed();
  void record(const std::string& name, const PartialTransfer& partial);
  void forget(const std::string& name);

  // The file that holds the record of a directory.
  static std::filesystem::path file_for(const std::filesystem::path& app_data_dir,
                                        const std::string& install_dir);

 private:
  void save_locked();

  mutable std::mutex mutex_;
  std::filesystem::path file_;  // empty: nothing is kept
  std::string install_dir_;
  bool unfinished_ = false;
  bool completed_ = false;
  std::map<std::string, PartialTransfer> partials_;
};

// Whether an installation begun in the directory has never completed there, as the journal
// says. Once one has, a later run that fails leaves a game that was whole before: the player
// keeps it, and the next run repairs it.
bool install_unfinished(const std::filesystem::path& app_data_dir, const std::string& install_dir);

}  // namespace drovanta
