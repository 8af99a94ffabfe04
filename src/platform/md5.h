#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/expected.h"

namespace drovanta {

using Md5Digest = std::array<std::uint8_t, 16>;

// An incremental MD5 computation from the platform's own digest code (OpenSSL on Linux,
// the system's cryptography API on Windows).
class Md5 {
 public:
  virtual ~Md5() = default;
  virtual void update(std::string_view bytes) = 0;
  // The digest of everything given; the object is spent afterwards.
  virtual Expected<Md5Digest> finish() = 0;

  // Fails only when the platform has no MD5 to offer.
  static Expected<std::unique_ptr<Md5>> create();
};

}  // namespace drovanta
