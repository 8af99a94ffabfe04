/*
 * Keeps a growing list of file names for each installation directory as a JSON record. An update
 * reads the old record, merges the new names into a set and writes the whole result back, unless
 * nothing was added. The reader takes the directory from the record itself, so records can also be
 * processed by listing their files, without knowing the directories beforehand.
 */
#include "sync/records/installed_files.h"

#include <set>
#include <system_error>

#include "common/json.h"
#include "common/utf8_path.h"
#include "platform/diag.h"
#include "sync/records/app_data_record.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

// A manifest of a few hundred thousand entries still fits.
constexpr std::size_t kMaxRecordBytes = 64 * 1024 * 1024;

Expected<InstalledRecord> parse_record(const std::string& text) {
  const Json record = Json::parse(text, nullptr, false);
  if (!record.is_object()) return fail("it is not a JSON object");
  const auto dir = record.find("install_directory");
  // Any directory but an empty one is accepted; a caller that expects a certain one compares it
  // afterwards.
  if (dir == record.end() || !dir->is_string() || dir->get<std::string>().empty()) {
    return fail("it names no installation directory");
  }
  const auto files = record.find("files");
  if (files == record.end() || !files->is_array()) return fail("it has no list of files");
  // The set gives the sorted names without duplicates that InstalledRecord promises, whatever
  // order the file has.
  std::set<std::string> names;
  for (const Json& name : *files) {
    if (!name.is_string()) return fail("its list of files holds something other than names");
    names.insert(name.get<std::string>());
  }
  return InstalledRecord{dir->get<std::string>(), {names.begin(), names.end()}};
}

}  // namespace

fs::path installed_record_file(const fs::path& app_data_dir, const std::string& install_dir) {
  return record_file_for(app_data_dir, kInstalledRecordFolder, install_dir);
}

Expected<InstalledRecord> read_installed_record(const fs::path& file) {
  auto text = read_record_text(file, kMaxRecordBytes);
  if (!text) return text.failure();
  return parse_record(*text);
}

Expected<void> record_installed_names(const fs::path& app_data_dir, const std::string& install_dir,
                                      const Manifest& entries) {
  const fs::path file = installed_record_file(app_data_dir, install_dir);
  std::set<std::string> names;
  std::error_code error;
  // A directory without a record is the normal first case and logs nothing.
  if (fs::exists(file, error)) {
    auto earlier = read_installed_record(file);
    if (earlier && earlier->install_dir == install_dir) {
      names.insert(earlier->names.begin(), earlier->names.end());
    } else {
      // Also reached by a readable record of another directory, which has no error to add to the
      // message.
      diag::err("Replacing the unreadable record of installed files '" + utf8_from_path(file) +
                "'" + (earlier ? std::string() : ": " + earlier.error()));
    }
  }
  std::size_t before = names.size();
  for (const FileManifest& entry : entries) names.insert(entry.name);
  // With 5 names recorded and a manifest that lists 3 of them, the size stays 5 and the write is
  // saved. When no earlier names were taken over, the record is written even if the manifest is
  // empty, which also replaces a damaged one.
  if (before == names.size() && before > 0) return {};
  Json record = {{"install_directory", install_dir}};
  record["files"] = Json(std::vector<std::string>(names.begin(), names.end()));
  std::string text;
  // dump throws on a name that is not valid UTF-8; the earlier record then stays as it was.
  try {
    text = record.dump(2);
  } catch (const Json::exception& problem) {
    return fail(problem.what());
  }
  return write_record_text(file, text);
}

}  // namespace drovanta
