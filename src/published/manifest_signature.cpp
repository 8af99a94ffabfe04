/*
 * Reads minisign keys and signatures from text and checks them with libsodium. The parse functions
 * test form alone: line count, prefixes, base64, exact lengths and algorithm bytes, and copy the
 * parts into fixed-size arrays. verify_signature then compares key ids, checks the signature over
 * the message, and last the one over the trusted comment. check_signature_text joins both stages,
 * so a ManifestSignature it returns has been verified, while one straight from parse_signature has
 * not.
 */
#include "published/manifest_signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace drovanta {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Both the key and the signature blob open with these two bytes and the 8-byte key id, so the
// payload starts at offset 10.
constexpr std::size_t kAlgorithmBytes = 2;

// The whole line as standard base64 with padding, or a failure naming what it is.
Expected<std::vector<unsigned char>> decode_base64(std::string_view text, std::string_view what) {
  // Decoded data takes about three quarters of the text, so this is ample; the extra byte keeps
  // the buffer from being empty when the text is.
  std::vector<unsigned char> bytes(text.size() + 1);
  std::size_t length = 0;
  // With no characters to ignore and no end pointer, libsodium must consume the whole text, so a
  // stray space or a tail after the padding is a failure.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return fail(fmt::format("{} is not valid base64", what));
  }
  bytes.resize(length);
  return bytes;
}

Expected<std::vector<unsigned char>> decode_exactly(std::string_view text, std::string_view what,
                                                    std::size_t expected) {
  auto bytes = decode_base64(text, what);
  if (!bytes) return bytes;
  // Callers index into the result and cut it up without further tests, relying on this exact
  // length.
  if (bytes->size() != expected) {
    return fail(fmt::format("{} holds {} bytes instead of {}", what, bytes->size(), expected));
  }
  return bytes;
}

template <std::size_t N>
std::array<unsigned char, N> take(const std::vector<unsigned char>& bytes, std::size_t offset) {
  // copy_n does not check bounds: offset + N must not exceed bytes.size(), which decode_exactly
  // ensures for the callers here.
  std::array<unsigned char, N> part{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, part.begin());
  return part;
}

// The algorithm bytes as text when printable, else in hex.
std::string algorithm_text(unsigned char first, unsigned char second) {
  auto printable = [](unsigned char c) { return c >= 0x20 && c < 0x7F; };
  // Both bytes must be printable, or control characters would end up in the message; 0x00 and 0x45
  // give 0x0045.
  if (printable(first) && printable(second)) {
    return fmt::format("\"{}{}\"", static_cast<char>(first), static_cast<char>(second));
  }
  return fmt::format("0x{:02X}{:02X}", first, second);
}

// Splits the file into its four lines; only line ends may follow the fourth.
Expected<std::array<std::string_view, 4>> signature_lines(std::string_view text) {
  std::array<std::string_view, 4> lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Text that ends right after the second line's newline fails here with "only 2 of its 4
    // lines". An empty line with more text behind it passes and is left to the caller. The views
    // point into `text`, which must outlive them.
    if (text.empty()) {
      return fail(fmt::format("it has only {} of its 4 lines", i));
    }
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Takes off one '\r' and no other blanks, because the trusted comment is signed byte for byte.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines[i] = line;
  }
  if (text.find_first_not_of("\r\n") != std::string_view::npos) {
    return fail("it has text after line 4");
  }
  return lines;
}

}  // namespace

Expected<PublicKey> parse_public_key(std::string_view line) {
  auto bytes = decode_exactly(line, "the public key", kAlgorithmBytes + 8 + 32);
  if (!bytes) return bytes.failure();
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return fail(fmt::format("the public key's algorithm is {}, not minisign's Ed25519 (\"Ed\")",
                            algorithm_text((*bytes)[0], (*bytes)[1])));
  }
  return PublicKey{take<8>(*bytes, kAlgorithmBytes), take<32>(*bytes, kAlgorithmBytes + 8)};
}

Expected<ManifestSignature> parse_signature(std::string_view text) {
  auto lines = signature_lines(text);
  if (!lines) return lines.failure();
  const auto& [untrusted, signature_line, trusted, comment_signature_line] = *lines;
  if (!untrusted.starts_with(kUntrustedPrefix)) {
    return fail(fmt::format("line 1 does not begin with \"{}\"", kUntrustedPrefix));
  }
  auto signature = decode_exactly(signature_line, "line 2", kAlgorithmBytes + 8 + 64);
  if (!signature) return signature.failure();
  if (!trusted.starts_with(kTrustedPrefix)) {
    return fail(fmt::format("line 3 does not begin with \"{}\"", kTrustedPrefix));
  }
  auto comment_signature = decode_exactly(comment_signature_line, "line 4", 64);
  if (!comment_signature) return comment_signature.failure();

  ManifestSignature result;
  unsigned char first = (*signature)[0];
  unsigned char second = (*signature)[1];
  // The two algorithms differ just in the case of the second letter.
  if (first == 'E' && second == 'd') {
    result.algorithm = SignatureAlgorithm::Plain;
  } else if (first == 'E' && second == 'D') {
    result.algorithm = SignatureAlgorithm::Prehashed;
  } else {
    return fail(fmt::format("unknown signature algorithm {}", algorithm_text(first, second)));
  }
  result.key_id = take<8>(*signature, kAlgorithmBytes);
  result.signature = take<64>(*signature, kAlgorithmBytes + 8);
  result.trusted_comment = std::string(trusted.substr(kTrustedPrefix.size()));
  result.comment_signature = take<64>(*comment_signature, 0);
  return result;
}

Expected<void> verify_signature(const ManifestSignature& signature, const PublicKey& key,
                                std::string_view message) {
  // Compared first for a clearer message. Matching ids prove nothing by themselves; the two checks
  // below do.
  if (signature.key_id != key.id) {
    return fail(fmt::format("it is signed by key {}, but this launcher trusts key {}",
                            key_id_text(signature.key_id), key_id_text(key.id)));
  }
  // Returns 1 when the library is already initialised, so repeated calls are fine and a negative
  // result alone is a failure.
  if (sodium_init() < 0) return fail("the signature library could not be initialised");

  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  unsigned long long length = message.size();
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  if (signature.algorithm == SignatureAlgorithm::Prehashed) {
    // BLAKE2b mixes the output length into the hash, so a digest of another size would be a
    // different hash and not a shortened one.
    static_assert(crypto_generichash_BYTES_MAX == 64);
    crypto_generichash(digest.data(), digest.size(), bytes, length, nullptr, 0);
    // From here the digest stands in for the message. It is declared outside this block because
    // `bytes` still points to it in the check below.
    bytes = digest.data();
    length = digest.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), bytes, length, key.key.data()) != 0) {
    return fail(
        fmt::format("its signature by key {} does not match its content", key_id_text(key.id)));
  }

  // The second signature covers the 64 signature bytes followed by the comment, 75 bytes for an
  // 11-character comment. This ties the comment to this signature, so one taken from another file
  // fails.
  std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.comment_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail(fmt::format(
        "the trusted comment of its signature by key {} does not verify (it was altered)",
        key_id_text(key.id)));
  }
  return {};
}

Expected<ManifestSignature> check_signature_text(std::string_view text, std::string_view where,
                                                 const PublicKey& key, std::string_view message) {
  auto signature = parse_signature(text);
  if (!signature) {
    return fail(fmt::format("its signature {} is malformed: {}", where, signature.error()));
  }
  if (auto verified = verify_signature(*signature, key, message); !verified) {
    return verified.failure();
  }
  return signature;
}

Expected<PublicKey> parse_public_key_file(std::string_view text) {
  std::optional<std::string_view> key_line;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    // Shorter than kUntrustedPrefix by its last space, because trimming has already removed that
    // space from a line with an empty comment.
    if (line.starts_with("untrusted comment:")) continue;
    // A second candidate is refused, as choosing one would be a guess about which key to trust.
    if (key_line) return fail("it holds more than one line besides its comment");
    key_line = line;
  }
  if (!key_line) return fail("it holds no key line");
  return parse_public_key(*key_line);
}

std::string key_id_text(const KeyId& id) {
  std::uint64_t number = 0;
  // Walks from the last byte, the most significant, to the first. An id of 01 02 followed by six
  // zero bytes becomes 0x0201 and prints as "201".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) number = (number << 8) | *byte;
  return fmt::format("{:X}", number);
}

}  // namespace drovanta
