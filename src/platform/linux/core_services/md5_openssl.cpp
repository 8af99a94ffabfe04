/*
 * Implements the Md5 interface over an OpenSSL digest context. Md5::create hands out only objects
 * whose context is already initialised, so update and finish can use it directly. Finishing ends
 * the digest: no more bytes may follow.
 */
#include <openssl/evp.h>

#include <memory>

#include "platform/md5.h"

namespace drovanta {
namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class OpenSslMd5 : public Md5 {
 public:
  explicit OpenSslMd5(EVP_MD_CTX* context) : context_(context) {}

  void update(std::string_view bytes) override {
    EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
  }

  Expected<Md5Digest> finish() override {
    Md5Digest digest{};
    unsigned int length = 0;
    // A length other than the digest's size also fails, so a partly filled array is not returned.
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
      return fail("MD5 digest could not be completed");
    }
    return digest;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
};

}  // namespace

Expected<std::unique_ptr<Md5>> Md5::create() {
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
    return fail("MD5 digest is not available");
  }
  // Until here the local pointer frees the context on failure; release passes that ownership to
  // the new object.
  return std::unique_ptr<Md5>(new OpenSslMd5(context.release()));
}

}  // namespace drovanta
