#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "common/json.h"

namespace drovanta {

// One file a complete installation holds. Field order is the JSON key order.
struct FileManifest {
  std::string name;  // relative path inside the installation directory, '\' or '/' separated
  std::string url;
  std::string md5;
  std::uint64_t size = 0;

  bool operator==(const FileManifest&) const = default;
};

using Manifest = std::vector<FileManifest>;

// Reading rules, shared by the server's document and the `manifest` argument: a JSON array whose
// elements are objects with the string keys name, url, md5 and the unsigned integer key size (in
// any order, other keys ignored), or arrays of exactly those four values in that order. Any fault
// rejects the whole manifest.

// Reads the server's document. A key given twice is a fault too. The description of a fault ends
// with " at line L, column C".
Expected<Manifest> read_manifest_document(std::string_view text);

// Reads an already parsed JSON value. The description names the entry at fault.
Expected<Manifest> read_manifest_json(const Json& value);

// The manifest as written by this system: objects with name, url, md5, size in that order.
Json manifest_to_json(const Manifest& manifest);

// The sum of the entries' sizes. Sizes come from the server: a sum beyond 64 bits stays at the
// largest value instead of wrapping.
std::uint64_t total_size(const Manifest& entries);

// Trims Unicode white space around name, url and md5 of every entry.
void normalize_manifest(Manifest& manifest);

// The components of a name, split at '\' as well as '/' (manifests are written with either);
// the empty ones that doubled or trailing separators make are left out.
std::vector<std::string_view> manifest_name_parts(std::string_view name);

// A name must lead inside the installation directory: no leading separator, no drive letter, no
// ".." component (split at '\' and '/'), no NUL byte. The message quotes the name.
Expected<void> check_manifest_name(const std::string& name);

}  // namespace drovanta
