/*
 * Makes a fresh Ed25519 key pair and a random key id for each object, then writes public keys and
 * signatures as minisign text. Both outputs carry the same key id, which is how a verifier pairs
 * them. A signature holds two parts: one over the message's hash, and one binding the trusted
 * comment to the first.
 */
#pragma once

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

// Signs like minisign with a key made for the test: the public key line and .minisig text of
// the prehashed ("ED") form, which is what minisign writes by default.
namespace drovanta::testing {

class TestSigner {
 public:
  TestSigner() {
    // A negative result alone is failure; libsodium returns 1 when it was already started, as with
    // a second signer.
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // The base64 line of minisign.pub.
  std::string public_key_line() const {
    // 2 + 8 + 32 bytes make 42, which is 56 base64 characters without padding. The key says "Ed"
    // even though the signatures say "ED".
    std::string bytes = "Ed" + bytes_of(key_id_) + bytes_of(public_key_);
    return base64(bytes);
  }

  // The four lines of a .minisig file for the message.
  std::string sign(std::string_view message, std::string_view trusted_comment = "test") const {
    // The prehashed form signs this 64-byte BLAKE2b digest in place of the message itself.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(),
                         secret_key_.data());
    // Covering the signature's raw bytes as well as the comment keeps a comment from being moved
    // to another signature.
    std::string signed_comment = bytes_of(signature) + std::string(trusted_comment);
    std::array<unsigned char, crypto_sign_BYTES> comment_signature{};
    crypto_sign_detached(comment_signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(signed_comment.data()),
                         signed_comment.size(), secret_key_.data());
    return "untrusted comment: signature from a test key\n" +
           base64("ED" + bytes_of(key_id_) + bytes_of(signature)) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
           base64(bytes_of(comment_signature)) + "\n";
  }

 private:
  template <std::size_t N>
  static std::string bytes_of(const std::array<unsigned char, N>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), N);
  }

  static std::string base64(const std::string& bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a closing NUL, which must not end up in the text: 42 bytes reserve
    // 57 characters and keep 56.
    text.resize(text.find('\0'));
    return text;
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<unsigned char, 8> key_id_{};
};

}  // namespace drovanta::testing
