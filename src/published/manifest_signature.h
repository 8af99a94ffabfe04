#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"

// Signatures in minisign's format (Ed25519), read and checked with libsodium.
namespace drovanta {

// minisign's key id: eight random bytes chosen with the key.
using KeyId = std::array<unsigned char, 8>;

// An Ed25519 public key as minisign writes it.
struct PublicKey {
  KeyId id{};
  std::array<unsigned char, 32> key{};
};

enum class SignatureAlgorithm {
  Plain,      // "Ed": the signature covers the message itself
  Prehashed,  // "ED": the signature covers the message's BLAKE2b-512 digest
};

// A .minisig file, read but not yet checked.
struct ManifestSignature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  // The bytes after "trusted comment: ", exactly as signed.
  std::string trusted_comment;
  // Covers signature followed by trusted_comment.
  std::array<unsigned char, 64> comment_signature{};
};

// Reads the base64 line of a minisign.pub file ("RW..."): 42 bytes, "Ed", key id, key.
Expected<PublicKey> parse_public_key(std::string_view line);

// Reads the four lines of a .minisig file: "untrusted comment: …", the signature line,
// "trusted comment: …" and the comment's signature line. Lines end in "\n" or "\r\n".
Expected<ManifestSignature> parse_signature(std::string_view text);

// Checks that `key` made the signature, that it covers `message` and that its trusted comment
// is the one signed. The message names what failed.
Expected<void> verify_signature(const ManifestSignature& signature, const PublicKey& key,
                                std::string_view message);

// Reads a .minisig file's text, found at `where` (named in messages), and checks it as
// verify_signature does. Fails with "its signature WHERE is malformed: …" or verify_signature's
// message.
Expected<ManifestSignature> check_signature_text(std::string_view text, std::string_view where,
                                                 const PublicKey& key, std::string_view message);

// Reads the key of a minisign.pub file: its one line that is neither empty nor an "untrusted
// comment: …" (so the key line alone is read too).
Expected<PublicKey> parse_public_key_file(std::string_view text);

// The id as minisign prints it: the bytes read little-endian, in upper-case hex without
// leading zeros.
std::string key_id_text(const KeyId& id);

// The key set by DROVANTA_MANIFEST_PUBLIC_KEY at build time; none when the setting is empty.
Expected<std::optional<PublicKey>> built_in_manifest_key();

}  // namespace drovanta
