#pragma once

#include <filesystem>
#include <string>

#include "common/expected.h"
#include "published/file_manifest.h"

namespace drovanta {

// The manifest as the tool writes it: a JSON array of objects with the keys name, url, md5, size
// in that order (manifest_to_json), indented by two blanks, characters beyond ASCII written as
// UTF-8 rather than escaped, and a line end after the closing bracket. The same entries always
// give the same bytes.
std::string manifest_document(const Manifest& manifest);

// The whole file when it holds at most `limit` bytes; otherwise fails with "<what> is larger than
// N MiB" (or KiB).
Expected<std::string> read_bounded_file(const std::filesystem::path& path, std::size_t limit,
                                        std::string_view what);

// Reads a manifest file as the launcher reads the server's document: at most kMaxManifestBytes,
// decoded as the response body would be (a byte-order mark decides, else UTF-8), then read,
// normalised and its names checked by read_manifest_text, with the launcher's messages.
Expected<Manifest> load_manifest_file(const std::filesystem::path& path);

// The same from the file's bytes, read already.
Expected<Manifest> manifest_from_bytes(std::string_view bytes);

}  // namespace drovanta
