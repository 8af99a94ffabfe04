/*
 * Stores, per installation directory, the MD5 and file identity of each verified file as one JSON
 * object keyed by file name. Reading checks that the record belongs to the directory, then
 * converts entry by entry, dropping those it cannot use. record_verified_files is a read, merge
 * and write of the whole record, with nothing here to lock it against another writer. Digests are
 * put in lower case when read and when recorded, which lets count_known_versions compare them as
 * plain strings.
 */
#include "sync/records/verified_files.h"

#include <type_traits>

#include <nlohmann/json.hpp>

#include "common/utf8_text.h"
#include "published/install_path.h"
#include "sync/records/app_data_record.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

// A manifest of a few hundred thousand entries still fits.
constexpr std::size_t kMaxRecordBytes = 64 * 1024 * 1024;

// One key per file: an object that keeps its keys in insertion order looks each one up among
// all the others, which grows with the square of the files; a sorted one does not.
using RecordJson = nlohmann::json;

// The keys must stay the same as those read_identity looks up, or saved identities would no longer
// be read back.
RecordJson identity_json(const FileIdentity& identity) {
  return RecordJson{{"size", identity.size},
                    {"modified_ns", identity.modified_ns},
                    {"changed_ns", identity.changed_ns},
                    {"volume", identity.volume},
                    {"index", identity.index}};
}

template <typename Number>
std::optional<Number> number_at(const RecordJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  // The parser stores a non-negative number as unsigned, and is_number_integer accepts both kinds,
  // so a signed field may hold 5 or -5. An unsigned field refuses -5.
  if constexpr (std::is_signed_v<Number>) {
    if (!found->is_number_integer()) return std::nullopt;
  } else {
    if (!found->is_number_unsigned()) return std::nullopt;
  }
  return found->get<Number>();
}

std::optional<FileIdentity> read_identity(const RecordJson& value) {
  if (!value.is_object()) return std::nullopt;
  const auto size = number_at<std::uint64_t>(value, "size");
  const auto modified = number_at<std::int64_t>(value, "modified_ns");
  const auto changed = number_at<std::int64_t>(value, "changed_ns");
  const auto volume = number_at<std::uint64_t>(value, "volume");
  const auto index = number_at<std::uint64_t>(value, "index");
  // All five numbers or none: an identity with a gap could match a file it was not taken from.
  if (!size || !modified || !changed || !volume || !index) return std::nullopt;
  return FileIdentity{*size, *modified, *changed, *volume, *index};
}

// An entry is an object with the MD5 and, when it was taken, the identity; a record written
// before identities were kept holds the MD5 alone.
std::optional<VerifiedFile> read_entry(const RecordJson& value) {
  if (value.is_string()) return VerifiedFile{lower_case(value.get<std::string>()), std::nullopt};
  if (!value.is_object()) return std::nullopt;
  const auto md5 = value.find("md5");
  if (md5 == value.end() || !md5->is_string()) return std::nullopt;
  VerifiedFile file{lower_case(md5->get<std::string>()), std::nullopt};
  if (const auto identity = value.find("identity"); identity != value.end()) {
    // An unusable identity leaves the field empty but keeps the entry, since the MD5 is still of
    // use without it.
    file.identity = read_identity(*identity);
  }
  return file;
}

Expected<VerifiedFiles> parse_record(const std::string& text, const std::string& install_dir) {
  const RecordJson record = RecordJson::parse(text, nullptr, false);
  // Malformed text parses to a discarded value, which is not an object either, so this one test
  // covers both.
  if (!record.is_object()) return fail("it is not a JSON object");
  const auto dir = record.find("install_directory");
  if (dir == record.end() || !dir->is_string() || dir->get<std::string>() != install_dir) {
    return fail("it belongs to another directory");
  }
  const auto files = record.find("files");
  if (files == record.end() || !files->is_object()) return fail("it has no digests of files");
  VerifiedFiles verified;
  for (auto file = files->begin(); file != files->end(); ++file) {
    // A bad entry is skipped and the others are kept, unlike the directory and files checks above,
    // which fail the whole record.
    if (auto entry = read_entry(file.value())) verified.emplace(file.key(), std::move(*entry));
  }
  return verified;
}

}  // namespace

fs::path verified_files_file(const fs::path& app_data_dir, const std::string& install_dir) {
  return record_file_for(app_data_dir, kVerifiedFilesFolder, install_dir);
}

Expected<VerifiedFiles> read_verified_files(const fs::path& app_data_dir,
                                            const std::string& install_dir) {
  auto text = read_record_text(verified_files_file(app_data_dir, install_dir), kMaxRecordBytes);
  if (!text) return text.failure();
  return parse_record(*text, install_dir);
}

Expected<void> write_verified_files(const fs::path& app_data_dir, const std::string& install_dir,
                                    const VerifiedFiles& files) {
  RecordJson entries = RecordJson::object();
  for (const auto& [name, file] : files) {
    RecordJson entry = {{"md5", file.md5}};
    if (file.identity) entry["identity"] = identity_json(*file.identity);
    entries[name] = std::move(entry);
  }
  RecordJson record = {{"install_directory", install_dir}};
  record["files"] = std::move(entries);
  std::string text;
  // dump throws when a string, such as a file name, is not valid UTF-8. It is caught here, before
  // anything is written, so the previous record stays as it was.
  try {
    text = record.dump();
  } catch (const RecordJson::exception& problem) {
    return fail(problem.what());
  }
  // The same limit applies when reading, so a larger record could be written but never read again.
  if (text.size() > kMaxRecordBytes) return fail("the record would be too large");
  return write_record_text(verified_files_file(app_data_dir, install_dir), text);
}

// The MD5 is copied from the manifest, not computed from the file, so call this only for entries
// whose files have just been verified.
Expected<void> record_verified_files(const fs::path& app_data_dir, const std::string& install_dir,
                                     const Manifest& entries) {
  auto recorded = read_verified_files(app_data_dir, install_dir);
  // When the old record cannot be read, the merge starts from nothing and the write below replaces
  // it.
  VerifiedFiles files = recorded ? std::move(*recorded) : VerifiedFiles{};
  for (const FileManifest& entry : entries) {
    // A file whose identity cannot be taken is still recorded, with its MD5 alone.
    auto identity = file_identity(install_path(install_dir, entry.name));
    files[entry.name] = VerifiedFile{
        lower_case(entry.md5), identity ? std::optional<FileIdentity>(*identity) : std::nullopt};
  }
  return write_verified_files(app_data_dir, install_dir, files);
}

// Looks at digests only, not at identities or the disk. If the record has "ab12" for a file and
// the manifest "AB12", it counts; a name missing from the record does not.
std::size_t count_known_versions(const VerifiedFiles& recorded, const Manifest& entries) {
  std::size_t known = 0;
  for (const FileManifest& entry : entries) {
    const auto found = recorded.find(entry.name);
    if (found != recorded.end() && found->second.md5 == lower_case(entry.md5)) ++known;
  }
  return known;
}

}  // namespace drovanta
