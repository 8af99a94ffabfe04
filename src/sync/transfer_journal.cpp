/*
 * Remembers, for one installation directory, how far each file's download got and whether the run
 * is unfinished, so that a later run can continue. Loading fills the state from a JSON file; after
 * that, lookups read memory, while changes take the mutex and rewrite the whole file before
 * returning. Transfers share one journal, and a transfer records bytes only after flushing them to
 * disk, so the record does not run ahead of the data.
 */
#include "sync/transfer_journal.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "common/json.h"
#include "common/utf8_path.h"
#include "platform/diag.h"
#include "sync/app_data_record.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxJournalBytes = 4 * 1024 * 1024;
constexpr const char* kFolder = "transfers";

std::optional<PartialTransfer> read_partial(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  PartialTransfer partial;
  const auto url = value.find("url");
  const auto size = value.find("size");
  const auto validator = value.find("validator");
  const auto bytes = value.find("bytes");
  if (url == value.end() || !url->is_string() || size == value.end() ||
      !size->is_number_unsigned() || validator == value.end() || !validator->is_string() ||
      bytes == value.end() || !bytes->is_number_unsigned()) {
    return std::nullopt;
  }
  partial.url = url->get<std::string>();
  partial.size = size->get<std::uint64_t>();
  partial.validator = validator->get<std::string>();
  partial.bytes = bytes->get<std::uint64_t>();
  // Without a validator no Range request can be made. A body may outgrow its entry's size, so a
  // count of 120 for a size of 100 can be saved, but is dropped here; exactly 100 passes and is
  // left to the caller.
  if (partial.validator.empty() || partial.bytes > partial.size) return std::nullopt;
  return partial;
}

}  // namespace

fs::path TransferJournal::file_for(const fs::path& app_data_dir, const std::string& install_dir) {
  return record_file_for(app_data_dir, kFolder, install_dir);
}

TransferJournal TransferJournal::load(const fs::path& app_data_dir,
                                      const std::string& install_dir) {
  TransferJournal journal;
  journal.file_ = file_for(app_data_dir, install_dir);
  journal.install_dir_ = install_dir;
  std::error_code error;
  if (!fs::exists(journal.file_, error)) return journal;
  auto text = read_record_text(journal.file_, kMaxJournalBytes);
  Json record;
  if (text) record = Json::parse(*text, nullptr, false);
  // A failed parse yields a discarded value instead of throwing, and is_object() is false for it.
  // The order matters: contains() guards the lookup after it.
  const bool whole = text && record.is_object() && record.contains("install_directory") &&
                     record["install_directory"] == install_dir;
  if (!whole) {
    diag::err(
        fmt::format("Ignoring the unreadable download record '{}'", utf8_from_path(journal.file_)));
    return journal;
  }
  journal.unfinished_ = record.value("unfinished", false);
  if (auto files = record.find("files"); files != record.end() && files->is_object()) {
    for (const auto& [name, value] : files->items()) {
      // A malformed entry is skipped alone; the others are still taken.
      if (auto partial = read_partial(value)) journal.partials_[name] = *partial;
    }
  }
  return journal;
}

TransferJournal::TransferJournal(TransferJournal&& other) noexcept {
  *this = std::move(other);
}

TransferJournal& TransferJournal::operator=(TransferJournal&& other) noexcept {
  if (this != &other) {
    // Each object keeps its own mutex. Both are locked together, without deadlock; the self check
    // above keeps one mutex from being locked twice.
    std::scoped_lock guard(mutex_, other.mutex_);
    file_ = std::move(other.file_);
    install_dir_ = std::move(other.install_dir_);
    unfinished_ = other.unfinished_;
    partials_ = std::move(other.partials_);
  }
  return *this;
}

bool TransferJournal::unfinished() const {
  std::lock_guard guard(mutex_);
  return unfinished_;
}

std::optional<PartialTransfer> TransferJournal::partial(const FileManifest& entry) const {
  std::lock_guard guard(mutex_);
  auto found = partials_.find(entry.name);
  if (found == partials_.end()) return std::nullopt;
  // Another URL or size means that the bytes belong to other content; the entry itself stays in
  // the map.
  if (found->second.url != entry.url || found->second.size != entry.size) return std::nullopt;
  return found->second;
}

void TransferJournal::set_unfinished(bool unfinished) {
  std::lock_guard guard(mutex_);
  unfinished_ = unfinished;
  if (!unfinished) partials_.clear();
  save_locked();
}

void TransferJournal::record(const std::string& name, const PartialTransfer& partial) {
  std::lock_guard guard(mutex_);
  partials_[name] = partial;
  save_locked();
}

void TransferJournal::forget(const std::string& name) {
  std::lock_guard guard(mutex_);
  // Forgetting an unknown name costs no disk write.
  if (partials_.erase(name) == 0) return;
  save_locked();
}

// The caller must hold mutex_. A failed save is only logged, so the download goes on.
void TransferJournal::save_locked() {
  if (file_.empty()) return;
  Json files = Json::object();
  for (const auto& [name, partial] : partials_) {
    files[name] = {{"url", partial.url},
                   {"size", partial.size},
                   {"validator", partial.validator},
                   {"bytes", partial.bytes}};
  }
  Json record = {{"install_directory", install_dir_}, {"unfinished", unfinished_}};
  record["files"] = std::move(files);
  // With nothing left to remember the file goes; one already absent counts as removed. If removal
  // fails, the empty record is written over it, so old entries do not return.
  if (!unfinished_ && partials_.empty()) {
    std::error_code error;
    fs::remove(file_, error);
    if (!error) return;
  }
  if (auto saved = write_record_text(file_, record.dump(2)); !saved) {
    diag::err(fmt::format("Could not save the download record '{}': {}", utf8_from_path(file_),
                          saved.error()));
  }
}

bool install_unfinished(const fs::path& app_data_dir, const std::string& install_dir) {
  return TransferJournal::load(app_data_dir, install_dir).unfinished();
}

}  // namespace drovanta
