#pragma once

#include <span>
#include <string>
#include <string_view>

#include "published/release_document.h"

namespace drovanta::testing {

// The SHA-256 of the bytes as 64 lower-case hex digits, as release documents carry it.
inline std::string sha256_of(std::string_view bytes) {
  Sha256 digest;
  digest.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
  return digest.finish_hex();
}

}  // namespace drovanta::testing
