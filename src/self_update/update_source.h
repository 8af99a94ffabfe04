#pragma once

#include <optional>
#include <string>

#include "common/expected.h"
#include "published/manifest_signature.h"

namespace drovanta {

// Where this build learns of new launcher versions, and the key that must have signed them.
struct UpdateSource {
  std::string release_url;  // the release document; its signature lies at this URL + ".minisig"
  PublicKey key;
};

// From the build settings DROVANTA_RELEASE_URL and DROVANTA_RELEASE_PUBLIC_KEY (under automation
// the environment's variables of the same names replace them, for the end-to-end tests); none
// when either is empty: then the launcher never asks for updates.
Expected<std::optional<UpdateSource>> built_in_update_source();

// Set for builds installed by a system package: the package manager updates them, so the
// launcher only tells the player that a new version exists.
bool updates_left_to_package_manager();

}  // namespace drovanta
