/*
 * Computes MD5 digests through the Windows CNG library. Md5::create starts a hash object on the
 * shared provider and hands it to a BcryptMd5, which owns it, takes bytes in update and yields the
 * digest in finish. A failure during update is remembered and reported only by finish.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include "platform/md5.h"

namespace drovanta {
namespace {

// Negative NTSTATUS values are warnings and errors; zero and positive ones count as success.
bool succeeded(NTSTATUS status) {
  return status >= 0;
}

// The algorithm provider is opened once and shared: it is thread-safe, and opening it is the
// expensive part.
BCRYPT_ALG_HANDLE md5_provider() {
  // The initializer runs once even under concurrent calls, and a failed open stays null for later
  // callers too.
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&opened, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    return opened;
  }();
  return provider;
}

class BcryptMd5 : public Md5 {
 public:
  explicit BcryptMd5(BCRYPT_HASH_HANDLE hash) : hash_(hash) {}
  ~BcryptMd5() override {
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
  }
  BcryptMd5(const BcryptMd5&) = delete;
  BcryptMd5& operator=(const BcryptMd5&) = delete;

  void update(std::string_view bytes) override {
    while (!bytes.empty() && ok_) {
      // The length parameter is a ULONG, so larger input goes in pieces: 3 GiB takes three passes.
      ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
      auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
      ok_ = succeeded(BCryptHashData(hash_, data, chunk, 0));
      bytes.remove_prefix(chunk);
    }
  }

  Expected<Md5Digest> finish() override {
    Md5Digest digest{};
    if (!ok_ || !succeeded(BCryptFinishHash(hash_, digest.data(), digest.size(), 0))) {
      return fail("MD5 digest could not be completed");
    }
    return digest;
  }

 private:
  BCRYPT_HASH_HANDLE hash_;
  bool ok_ = true;
};

}  // namespace

Expected<std::unique_ptr<Md5>> Md5::create() {
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (md5_provider() == nullptr ||
      !succeeded(BCryptCreateHash(md5_provider(), &hash, nullptr, 0, nullptr, 0, 0))) {
    return fail("MD5 digest is not available");
  }
  return std::unique_ptr<Md5>(new BcryptMd5(hash));
}

}  // namespace drovanta
