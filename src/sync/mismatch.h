#pragma once

#include <filesystem>
#include <string>

#include "common/expected.h"
#include "platform/services.h"

namespace drovanta {

// Asks the user whether a downloaded file whose digest differs from the manifest's stays on
// disk. Keep: success. Discard (or the box closed): the file is deleted and the failure
// "User discarded {name} due to MD5 mismatch" is returned. `expected` is shown as the manifest
// wrote it, `got` is the computed lower-case digest. Blocks until the user answers.
Expected<void> resolve_mismatch(const std::string& name, const std::string& expected,
                                const std::string& got, const std::filesystem::path& path,
                                Dialogs& dialogs);

}  // namespace drovanta
