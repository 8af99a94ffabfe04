/*
 * Loads the minisign public key given to the tool and checks the signature file that lies beside a
 * document. The outcome of a check is a report, a line to print and whether it counts as a
 * problem, so the caller can carry on after a bad signature. signature_finding() picks the full
 * check or a mere note, depending on whether there is a key. The caller must pass the document's
 * bytes exactly as they were read.
 */
#include "manifest_tool/signature_file.h"

#include <system_error>

#include <fmt/format.h>

#include "common/utf8_path.h"
#include "common/utf8_text.h"
#include "manifest_tool/manifest_document.h"
#include "manifest_tool/shown_name.h"
#include "published/manifest_signature_check.h"

namespace drovanta {

namespace fs = std::filesystem;

namespace {

// minisign.pub is two short lines; anything much larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

}  // namespace

// The value is tried as a key line first and as a path only if that fails. The first error is
// kept, since it explains the refusal when there is no such file either.
Expected<PublicKey> load_tool_key(const std::string& value) {
  auto line = parse_public_key(value);
  if (line) return line;
  const fs::path path = path_from_utf8(value);
  std::error_code error;
  // An error while looking also gives false, so a path that cannot be examined gets this same
  // message.
  if (!fs::exists(path, error)) {
    return fail(fmt::format("--key {} is neither a public key line nor a file ({})",
                            shown_name(value), line.error()));
  }
  auto text = read_bounded_file(path, kMaxKeyFileBytes, "the key file");
  if (!text) return fail(fmt::format("--key {}: {}", shown_path(path), text.error()));
  auto key = parse_public_key_file(*text);
  if (!key) {
    return fail(
        fmt::format("--key {} holds no minisign public key: {}", shown_path(path), key.error()));
  }
  return key;
}

fs::path signature_path(const fs::path& document) {
  fs::path path = document;
  // Appended, not exchanged for the extension: "release.json" becomes "release.json.minisig".
  // manifest_own_files() builds the same name by itself, so both must change together.
  path += ".minisig";
  return path;
}

SignatureReport check_signature_file(const fs::path& document, std::string_view bytes,
                                     const PublicKey& key) {
  const fs::path path = signature_path(document);
  const std::string shown = shown_path(path);
  std::error_code error;
  // The first field marks a problem: true on each early return, false only once the signature has
  // been verified.
  if (!fs::exists(path, error)) return {true, "missing signature: " + shown};
  auto text = read_bounded_file(path, kMaxSignatureBytes, "the signature");
  if (!text) return {true, fmt::format("cannot read signature: {} ({})", shown, text.error())};
  auto signature = check_signature_text(*text, "file", key, bytes);
  if (!signature) return {true, fmt::format("bad signature: {}: {}", shown, signature.error())};
  // The comment is text from the signature file, so its control characters are taken out before it
  // reaches a terminal.
  return {false,
          fmt::format("signature verified: {} (key {}, trusted comment: {})", shown,
                      key_id_text(key.id), without_control_chars(signature->trusted_comment))};
}

// An unusable key stays a failure instead of turning into "no key", which would quietly skip the
// verification.
Expected<std::optional<PublicKey>> load_optional_key(const std::optional<std::string>& value) {
  if (!value) return std::optional<PublicKey>();
  auto key = load_tool_key(*value);
  if (!key) return key.failure();
  return std::optional<PublicKey>(*key);
}

std::optional<SignatureReport> signature_finding(const fs::path& document, std::string_view bytes,
                                                 const std::optional<PublicKey>& key,
                                                 ToolConsole& console) {
  if (key) return check_signature_file(document, bytes, *key);
  std::error_code error;
  // Without a key, a signature that exists is only mentioned on standard error, and a missing one
  // is passed over in silence.
  if (fs::exists(signature_path(document), error)) {
    console.err(
        fmt::format("note: {} was not verified: give the launcher's public key with --key\n",
                    shown_path(signature_path(document))));
  }
  return std::nullopt;
}

}  // namespace drovanta
