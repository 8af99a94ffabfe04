#include "sync/updates/game_update_check.h"

#include "net/attempts.h"
#include "net/download_control.h"
#include "platform/diag.h"
#include "published/fetch_manifest.h"
#include "sync/records/manifest_cache.h"
#include "sync/records/verified_files.h"
#include "sync/updates/changed_files.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

// A manifest that a key vouched for is kept apart from one taken unsigned: a launcher given a
// key never takes an old unsigned manifest for a checked one.
std::string cache_key(const ManifestSource& source) {
  if (!source.key) return source.url;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key = source.url + " signed by ";
  for (unsigned char byte : source.key->key) {
    key += kDigits[byte >> 4];
    key += kDigits[byte & 15];
  }
  return key;
}

// The latest manifest: the cached one when the server confirms it, else the one it sends, which
// is cached in its place.
Expected<Manifest> latest_manifest(const fs::path& app_data_dir, const ManifestSource& source,
                                   std::stop_token stop) {
  const std::string key = cache_key(source);
  auto cached = read_cached_manifest(app_data_dir, key);
  const ManifestValidators known = cached ? cached->validators : ManifestValidators{};
  const RetryWatch watch{nullptr, nullptr, stop};
  auto fetched = fetch_manifest_if_changed(source.url, known, source.timeouts, source.key,
                                           kSingleAttempt, watch);
  if (!fetched) return fetched.failure();
  if (!fetched->manifest) return std::move(cached->manifest);
  (void)cache_manifest(app_data_dir, key, {fetched->validators, *fetched->manifest});
  return std::move(*fetched->manifest);
}

// A record written before identities were kept vouches for no file without reading it; an empty
// one is a record all the same (nothing of the manifest was there when it was written).
bool vouches_by_identity(const VerifiedFiles& record) {
  if (record.empty()) return true;
  for (const auto& [name, file] : record) {
    if (file.identity) return true;
  }
  return false;
}

// Written only while the record is still the one read: a run or a removal that replaced it
// meanwhile knows better.
void save_record(const fs::path& app_data_dir, const std::string& install_dir,
                 const VerifiedFiles& read, const ChangedFiles& changed) {
  if (!changed.record_changed || changed.stopped) return;
  auto current = read_verified_files(app_data_dir, install_dir);
  if (!current || *current != read) return;
  (void)write_verified_files(app_data_dir, install_dir, changed.record);
}

}  // namespace

Expected<Manifest> fetch_manifest_for_run(const std::optional<fs::path>& app_data_dir,
                                          const ManifestSource& source, const RetryPolicy& retry,
                                          const RetryWatch& watch) {
  auto fetched =
      fetch_manifest_if_changed(source.url, {}, source.timeouts, source.key, retry, watch);
  if (!fetched) return fetched.failure();
  if (app_data_dir) {
    (void)cache_manifest(*app_data_dir, cache_key(source),
                         {fetched->validators, *fetched->manifest});
  }
  return std::move(*fetched->manifest);
}

Expected<GameUpdate> check_game_update(const fs::path& app_data_dir, const std::string& install_dir,
                                       const ManifestSource& source, std::stop_token stop) {
  diag::QuietThread quiet;
  auto record = read_verified_files(app_data_dir, install_dir);
  if (!record || !vouches_by_identity(*record)) return GameUpdate{{}, 0, false};
  auto manifest = latest_manifest(app_data_dir, source, stop);
  if (!manifest) return manifest.failure();
  ChangedFiles changed = find_changed_files(install_dir, *manifest, *record, stop);
  if (changed.stopped) return fail(kDownloadCancelled);
  save_record(app_data_dir, install_dir, *record, changed);
  return GameUpdate{std::move(changed.entries), changed.bytes, true};
}

}  // namespace drovanta
