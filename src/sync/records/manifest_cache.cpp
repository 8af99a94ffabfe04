/*
 * Saves a fetched manifest with its validators in one JSON record per URL, and reads it back. The
 * record helpers are the ones used for installation directories, with the URL as the key text.
 * Reading trusts nothing in the file: the URL, both validators, the manifest's form and each
 * entry's name are checked before a CachedManifest is returned.
 */
#include "sync/records/manifest_cache.h"

#include <system_error>

#include "common/json.h"
#include "sync/records/app_data_record.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

// The manifest's own bound, with room for the record's form of it.
constexpr std::size_t kMaxCacheBytes = 2 * kMaxManifestBytes;

fs::path cache_file(const fs::path& app_data_dir, const std::string& url) {
  return record_file_for(app_data_dir, kManifestCacheFolder, url);
}

// An empty string counts as present; a missing key and a value of another type give the same
// failure.
Expected<std::string> string_at(const Json& record, const char* key) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return fail(std::string("it has no ") + key);
  return found->get<std::string>();
}

Expected<CachedManifest> parse_cache(const std::string& text, const std::string& url) {
  const Json record = Json::parse(text, nullptr, false);
  if (!record.is_object()) return fail("it is not a JSON object");
  auto cached_url = string_at(record, "url");
  // The file's name is only a digest, or a shared name when none could be computed, so the URL
  // inside decides.
  if (!cached_url || *cached_url != url) return fail("it belongs to another URL");
  auto etag = string_at(record, "etag");
  auto last_modified = string_at(record, "last_modified");
  // Both keys are needed even if one text is empty, since cache_manifest writes both.
  if (!etag || !last_modified) return fail("its validators are missing");
  const auto entries = record.find("manifest");
  if (entries == record.end()) return fail("it has no manifest");
  auto manifest = read_manifest_json(*entries);
  if (!manifest) return manifest.failure();
  // install_path requires names that passed this check, and a file on disk may have changed since
  // it was written. One refused name refuses the whole manifest.
  for (const FileManifest& entry : *manifest) {
    if (auto name = check_manifest_name(entry.name); !name) return name.failure();
  }
  return CachedManifest{{*etag, *last_modified}, std::move(*manifest)};
}

}  // namespace

Expected<CachedManifest> read_cached_manifest(const fs::path& app_data_dir,
                                              const std::string& url) {
  auto text = read_record_text(cache_file(app_data_dir, url), kMaxCacheBytes);
  if (!text) return text.failure();
  return parse_cache(*text, url);
}

Expected<void> cache_manifest(const fs::path& app_data_dir, const std::string& url,
                              const CachedManifest& cached) {
  // The old file is deleted rather than left, or an older manifest would go on standing for this
  // URL. A failed deletion is not reported.
  if (cached.validators.empty()) {
    std::error_code ignored;
    fs::remove(cache_file(app_data_dir, url), ignored);
    return {};
  }
  Json record = {{"url", url},
                 {"etag", cached.validators.etag},
                 {"last_modified", cached.validators.last_modified}};
  record["manifest"] = manifest_to_json(cached.manifest);
  std::string text;
  try {
    // Without indentation, which leaves more room under kMaxCacheBytes when the record is read
    // again.
    text = record.dump();
  } catch (const Json::exception& problem) {
    return fail(problem.what());
  }
  return write_record_text(cache_file(app_data_dir, url), text);
}

}  // namespace drovanta
