#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "manifest_tool/tool_console.h"
#include "published/manifest_signature.h"

// The signature a document is published with (DOCUMENT.minisig beside it), checked by `check` as
// the launcher checks it.
namespace drovanta {

// --key's value: a minisign public key line ("RW…") or a file that holds one (minisign.pub).
// Fails with a message that names the value.
Expected<PublicKey> load_tool_key(const std::string& value);

// Where a document's signature lies: its path followed by ".minisig".
std::filesystem::path signature_path(const std::filesystem::path& document);

// What `check` says of the signature of `document`, whose bytes are `bytes`.
struct SignatureReport {
  bool problem = false;
  std::string line;  // "signature verified: …", or the problem
};

SignatureReport check_signature_file(const std::filesystem::path& document, std::string_view bytes,
                                     const PublicKey& key);

// --key's value when given; none without it.
Expected<std::optional<PublicKey>> load_optional_key(const std::optional<std::string>& value);

// With a key, what `check` says of the document's signature. Without one, nothing; a signature
// beside the document is then only noted on standard error, as not verified.
std::optional<SignatureReport> signature_finding(const std::filesystem::path& document,
                                                 std::string_view bytes,
                                                 const std::optional<PublicKey>& key,
                                                 ToolConsole& console);

}  // namespace drovanta
