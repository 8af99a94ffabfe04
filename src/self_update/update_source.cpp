/*
 * Supplies the release URL and key fixed at build time, and tells whether a package manager does
 * the updating.
 */
#include "self_update/update_source.h"

#include <cstdlib>

#include "common/automation.h"

namespace drovanta {
namespace {

std::string setting(const char* name, const char* built_in) {
  if (automation_enabled()) {
    // A variable set to an empty text still replaces the built-in value, and so turns updates off;
    // an unset one leaves the built-in value in place.
    if (const char* value = std::getenv(name)) return value;
  }
  return built_in;
}

}  // namespace

Expected<std::optional<UpdateSource>> built_in_update_source() {
  const std::string url = setting("DROVANTA_RELEASE_URL", DROVANTA_RELEASE_URL);
  const std::string key_line = setting("DROVANTA_RELEASE_PUBLIC_KEY", DROVANTA_RELEASE_PUBLIC_KEY);
  if (url.empty() || key_line.empty()) return std::optional<UpdateSource>{};
  auto key = parse_public_key(key_line);
  if (!key) return fail("The launcher's release key is not a minisign public key: " + key.error());
  return std::optional<UpdateSource>{UpdateSource{url, *key}};
}

bool updates_left_to_package_manager() {
  return DROVANTA_UPDATES_BY_PACKAGE_MANAGER != 0;
}

}  // namespace drovanta
