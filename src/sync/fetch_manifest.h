#pragma once

#include <string>
#include <string_view>

#include "common/expected.h"
#include "sync/file_manifest.h"

namespace drovanta {

// "http://{server}/tre/required-files.json"; the server is DROVANTA_FILE_SERVER from the
// environment when set and not empty, else the build-time default.
std::string manifest_url();

// Downloads the manifest, reads it, normalises it and checks every name, logging each step.
// Every failure is also logged as "ERROR: {message}".
Expected<Manifest> fetch_manifest(const std::string& url);

// The text shown in the log line before parsing: at most the first 500 characters.
std::string_view manifest_preview(std::string_view text);

// The text quoted in the parse failure: whole up to 1000 bytes, else its first 1000 characters
// followed by "... (truncated)".
std::string manifest_echo(std::string_view text);

}  // namespace drovanta
