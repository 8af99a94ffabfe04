#pragma once

#include <string>

#include "platform/md5.h"

namespace drovanta::testing {

// The MD5 of the bytes as 32 lower-case hexadecimal digits, computed in one go.
inline std::string md5_hex(const std::string& content) {
  auto md5 = Md5::create();
  if (!md5) return "md5 unavailable: " + md5.error();
  (*md5)->update(content);
  auto digest = (*md5)->finish();
  if (!digest) return "md5 failed: " + digest.error();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (auto byte : *digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace drovanta::testing
