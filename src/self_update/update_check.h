#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "net/http_client.h"
#include "published/release_document.h"
#include "self_update/update_source.h"

namespace drovanta {

// A newer launcher that the release document offers for this system.
struct OfferedUpdate {
  std::string version;
  std::string page;  // where players download it by hand; may be empty
  ReleaseAsset executable;
};

// Fetches the release document and its signature, checks the signature with the source's key,
// and compares the version with the running one. Nothing when the running launcher is as new or
// newer, or when the document has no entry for `system`. The message names what was wrong.
Expected<std::optional<OfferedUpdate>> check_for_update(HttpClient& client,
                                                        const UpdateSource& source,
                                                        std::string_view running_version,
                                                        std::string_view system);

}  // namespace drovanta
