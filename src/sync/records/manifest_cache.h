#pragma once

#include <filesystem>
#include <string>

#include "common/expected.h"
#include "published/fetch_manifest.h"
#include "published/file_manifest.h"

namespace drovanta {

// The last manifest the launcher fetched from a URL, read and checked, with the validators the
// server sent it with (app data folder, manifests/, one file per URL). When the server answers a
// conditional fetch with 304, this is the manifest that holds.
inline constexpr const char* kManifestCacheFolder = "manifests";

struct CachedManifest {
  ManifestValidators validators;
  Manifest manifest;
};

// Fails when there is none, or one that is damaged, belongs to another URL or holds a name that
// leads outside an installation directory.
Expected<CachedManifest> read_cached_manifest(const std::filesystem::path& app_data_dir,
                                              const std::string& url);

// Replaces the URL's cached manifest; one the server sent without validators is not kept, since
// it can never be confirmed by a 304.
Expected<void> cache_manifest(const std::filesystem::path& app_data_dir, const std::string& url,
                              const CachedManifest& cached);

}  // namespace drovanta
