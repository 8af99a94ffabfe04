/*
 * Holds what is known of one directory's downloads: whether a run is open, whether one ever
 * completed, and how far each cut-off file got. load parses the JSON record into a JournalContents
 * and takes it over only once every check has passed. After that the fields in memory lead: a
 * change is made under mutex_ and save_locked then writes the whole record out again. A
 * default-constructed journal has an empty file_, so it works the same way but never touches the
 * disk.
 */
#include "sync/records/transfer_journal.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "common/json.h"
#include "common/utf8_path.h"
#include "platform/diag.h"
#include "sync/records/app_data_record.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxJournalBytes = 4 * 1024 * 1024;
constexpr const char* kFolder = "transfers";

// What a record holds once every value has been read by its type.
struct JournalContents {
  bool unfinished = false;
  bool completed = false;
  std::map<std::string, PartialTransfer> partials;
};

// The pointer reaches into the object, so it holds only while that object lives unchanged. Null
// means the key is absent, which callers must tell apart from a value of the wrong type.
const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A value of the right type that cannot be continued (no validator, more bytes than the entry)
// is no fault of the record: only that file starts over.
Expected<std::optional<PartialTransfer>> read_partial(const Json& value) {
  if (!value.is_object()) return fail("a file's entry is not an object");
  const Json* url = member(value, "url");
  const Json* size = member(value, "size");
  const Json* validator = member(value, "validator");
  const Json* bytes = member(value, "bytes");
  // The unsigned test turns away negative and fractional numbers, so the conversions below cannot
  // wrap a value such as -1 into a huge size.
  if (!url || !url->is_string() || !size || !size->is_number_unsigned() || !validator ||
      !validator->is_string() || !bytes || !bytes->is_number_unsigned()) {
    return fail("a file's entry has a missing value or one of the wrong type");
  }
  PartialTransfer partial{url->get<std::string>(), size->get<std::uint64_t>(),
                          validator->get<std::string>(), bytes->get<std::uint64_t>()};
  // Bytes equal to the size still pass: with size 100, an entry of 100 bytes is kept and one of
  // 101 is dropped.
  if (partial.validator.empty() || partial.bytes > partial.size) {
    return std::optional<PartialTransfer>();
  }
  return std::optional<PartialTransfer>(std::move(partial));
}

// Every value by its type; a record with anything else was not written by this launcher as it
// stands (damaged, edited by hand), and none of it is trusted.
Expected<JournalContents> read_contents(const Json& record, const std::string& install_dir) {
  if (!record.is_object()) return fail("it is not a JSON object");
  const Json* dir = member(record, "install_directory");
  if (!dir || !dir->is_string()) return fail("it names no installation directory");
  // Progress noted for one directory must not be applied to files in another, so the name stored
  // inside the record has to match exactly.
  if (dir->get<std::string>() != install_dir) return fail("it belongs to another directory");
  JournalContents contents;
  const Json* unfinished = member(record, "unfinished");
  if (!unfinished || !unfinished->is_boolean()) return fail("\"unfinished\" is not true or false");
  contents.unfinished = unfinished->get<bool>();
  // Records written before the mark existed have none.
  if (const Json* completed = member(record, "completed")) {
    if (!completed->is_boolean()) return fail("\"completed\" is not true or false");
    contents.completed = completed->get<bool>();
  }
  const Json* files = member(record, "files");
  if (!files || !files->is_object()) return fail("it has no object of files");
  for (const auto& [name, value] : files->items()) {
    auto partial = read_partial(value);
    // Two levels of result: a failure here rejects the whole record, while a success holding an
    // empty optional skips just this file.
    if (!partial) return partial.failure();
    if (*partial) contents.partials[name] = std::move(**partial);
  }
  return contents;
}

}  // namespace

fs::path TransferJournal::file_for(const fs::path& app_data_dir, const std::string& install_dir) {
  return record_file_for(app_data_dir, kFolder, install_dir);
}

TransferJournal TransferJournal::load(const fs::path& app_data_dir,
                                      const std::string& install_dir) {
  TransferJournal journal;
  // Both are set before the early returns, so a journal that starts out empty can still save, and
  // its first save replaces an unreadable record.
  journal.file_ = file_for(app_data_dir, install_dir);
  journal.install_dir_ = install_dir;
  std::error_code error;
  // With an error code the lookup does not throw; a path that cannot be examined counts as having
  // no record.
  if (!fs::exists(journal.file_, error)) return journal;
  // The lambda lets a failed read, bad JSON and bad contents all end in the one log message below.
  auto contents = [&]() -> Expected<JournalContents> {
    auto text = read_record_text(journal.file_, kMaxJournalBytes);
    if (!text) return text.failure();
    // The false turns exceptions off; malformed text comes back as a discarded value instead.
    const Json record = Json::parse(*text, nullptr, false);
    if (record.is_discarded()) return fail("it is not JSON");
    return read_contents(record, install_dir);
  }();
  if (!contents) {
    diag::err(fmt::format("Ignoring the unreadable download record '{}': {}",
                          utf8_from_path(journal.file_), contents.error()));
    return journal;
  }
  journal.unfinished_ = contents->unfinished;
  journal.completed_ = contents->completed;
  journal.partials_ = std::move(contents->partials);
  return journal;
}

// A mutex cannot be moved, so the new journal gets its own and takes over only the data, through
// the assignment below.
TransferJournal::TransferJournal(TransferJournal&& other) noexcept {
  *this = std::move(other);
}

TransferJournal& TransferJournal::operator=(TransferJournal&& other) noexcept {
  // Without this test a self-assignment would lock the same mutex twice.
  if (this != &other) {
    // Locks both journals as one step, so two threads assigning in opposite directions cannot
    // deadlock.
    std::scoped_lock guard(mutex_, other.mutex_);
    file_ = std::move(other.file_);
    install_dir_ = std::move(other.install_dir_);
    unfinished_ = other.unfinished_;
    completed_ = other.completed_;
    partials_ = std::move(other.partials_);
  }
  return *this;
}

bool TransferJournal::unfinished() const {
  std::lock_guard guard(mutex_);
  return unfinished_;
}

bool TransferJournal::completed() const {
  std::lock_guard guard(mutex_);
  return completed_;
}

std::optional<PartialTransfer> TransferJournal::partial(const FileManifest& entry) const {
  std::lock_guard guard(mutex_);
  auto found = partials_.find(entry.name);
  if (found == partials_.end()) return std::nullopt;
  // An entry that no longer matches is not erased here; it stays until record, forget or a
  // clearing of the whole map replaces or removes it.
  if (found->second.url != entry.url || found->second.size != entry.size) return std::nullopt;
  return found->second;
}

// Passing true keeps the partial entries, so an interrupted run can go on from them; passing false
// drops them. Neither touches completed_.
void TransferJournal::set_unfinished(bool unfinished) {
  std::lock_guard guard(mutex_);
  unfinished_ = unfinished;
  if (!unfinished) partials_.clear();
  save_locked();
}

void TransferJournal::set_completed() {
  std::lock_guard guard(mutex_);
  unfinished_ = false;
  completed_ = true;
  partials_.clear();
  save_locked();
}

void TransferJournal::record(const std::string& name, const PartialTransfer& partial) {
  std::lock_guard guard(mutex_);
  partials_[name] = partial;
  save_locked();
}

void TransferJournal::forget(const std::string& name) {
  std::lock_guard guard(mutex_);
  // Nothing erased means nothing changed, so the disk write is spared.
  if (partials_.erase(name) == 0) return;
  save_locked();
}

// The caller must already hold mutex_; locking it again here would deadlock, as it is not
// recursive.
void TransferJournal::save_locked() {
  if (file_.empty()) return;
  Json files = Json::object();
  for (const auto& [name, partial] : partials_) {
    files[name] = {{"url", partial.url},
                   {"size", partial.size},
                   {"validator", partial.validator},
                   {"bytes", partial.bytes}};
  }
  Json record = {
      {"install_directory", install_dir_}, {"unfinished", unfinished_}, {"completed", completed_}};
  record["files"] = std::move(files);
  // A record with nothing to say is deleted rather than written. A file that is already missing is
  // no error for remove. If the removal does fail, the code goes on to overwrite the old contents
  // with an empty record, so stale progress is not read back.
  if (!unfinished_ && !completed_ && partials_.empty()) {
    std::error_code error;
    fs::remove(file_, error);
    if (!error) return;
  }
  if (auto saved = write_record_text(file_, record.dump(2)); !saved) {
    diag::err(fmt::format("Could not save the download record '{}': {}", utf8_from_path(file_),
                          saved.error()));
  }
}

// With unfinished true and completed false this is true. An update broken off after an earlier
// completed run has both true and gives false, as does a directory without a record.
bool install_unfinished(const fs::path& app_data_dir, const std::string& install_dir) {
  const auto journal = TransferJournal::load(app_data_dir, install_dir);
  return journal.unfinished() && !journal.completed();
}

}  // namespace drovanta
