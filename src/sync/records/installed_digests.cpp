/*
 * Stores a map from file name to MD5 for one installation directory as JSON, and compares manifest
 * entries with it. Digests are put in lower case when written, so count_known_versions converts
 * just the manifest's side before comparing. The directory's text is saved in the record and
 * checked on reading, because the file's name alone does not prove whose record it is.
 */
#include "sync/records/installed_digests.h"

#include "common/json.h"
#include "common/utf8_text.h"
#include "sync/records/app_data_record.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

// A manifest of a few hundred thousand entries still fits.
constexpr std::size_t kMaxRecordBytes = 64 * 1024 * 1024;

// One wrong part refuses the whole record, so a caller never works with half a map.
Expected<std::map<std::string, std::string>> parse_record(const std::string& text,
                                                          const std::string& install_dir) {
  // With exceptions turned off, malformed text gives a discarded value, which is_object() refuses
  // too.
  const Json record = Json::parse(text, nullptr, false);
  if (!record.is_object()) return fail("it is not a JSON object");
  const auto dir = record.find("install_directory");
  if (dir == record.end() || !dir->is_string() || dir->get<std::string>() != install_dir) {
    return fail("it belongs to another directory");
  }
  const auto files = record.find("files");
  if (files == record.end() || !files->is_object()) return fail("it has no digests of files");
  std::map<std::string, std::string> digests;
  for (auto file = files->begin(); file != files->end(); ++file) {
    if (!file.value().is_string()) return fail("its digests hold something other than text");
    digests.emplace(file.key(), file.value().get<std::string>());
  }
  return digests;
}

}  // namespace

fs::path installed_digests_file(const fs::path& app_data_dir, const std::string& install_dir) {
  return record_file_for(app_data_dir, kInstalledDigestsFolder, install_dir);
}

Expected<std::map<std::string, std::string>> read_installed_digests(
    const fs::path& app_data_dir, const std::string& install_dir) {
  auto text = read_record_text(installed_digests_file(app_data_dir, install_dir), kMaxRecordBytes);
  if (!text) return text.failure();
  return parse_record(*text, install_dir);
}

Expected<void> record_installed_digests(const fs::path& app_data_dir,
                                        const std::string& install_dir, const Manifest& manifest) {
  Json files = Json::object();
  // When a name is listed twice, the later entry's digest stays.
  for (const FileManifest& entry : manifest) files[entry.name] = lower_case(entry.md5);
  Json record = {{"install_directory", install_dir}};
  record["files"] = std::move(files);
  std::string text;
  // dump throws on text that is not valid UTF-8. Caught here, it becomes a failure before the old
  // record is touched.
  try {
    text = record.dump(2);
  } catch (const Json::exception& problem) {
    return fail(problem.what());
  }
  return write_record_text(installed_digests_file(app_data_dir, install_dir), text);
}

std::size_t count_known_versions(const std::map<std::string, std::string>& recorded,
                                 const Manifest& entries) {
  std::size_t known = 0;
  for (const FileManifest& entry : entries) {
    const auto found = recorded.find(entry.name);
    // A recorded "ab12" matches an entry's "AB12"; a name that is not recorded, or has another
    // digest, is not counted.
    if (found != recorded.end() && found->second == lower_case(entry.md5)) ++known;
  }
  return known;
}

}  // namespace drovanta
