/*
 * Parses the key line fixed at build time; an empty line means no key, while a malformed one is a
 * failure.
 */
#include <string_view>

#include "published/manifest_signature.h"

namespace drovanta {

Expected<std::optional<PublicKey>> built_in_manifest_key() {
  constexpr std::string_view line = DROVANTA_MANIFEST_PUBLIC_KEY;
  if (line.empty()) return std::optional<PublicKey>();
  auto key = parse_public_key(line);
  if (!key) {
    return fail("The manifest public key built into the launcher is malformed: " + key.error());
  }
  return std::optional<PublicKey>(*key);
}

}  // namespace drovanta
