#pragma once

#include <openssl/evp.h>

#include <string>

namespace drovanta::testing {

// The MD5 of the bytes as 32 lower-case hexadecimal digits, computed in one go.
inline std::string md5_hex(const std::string& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(content.data(), content.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

}  // namespace drovanta::testing
