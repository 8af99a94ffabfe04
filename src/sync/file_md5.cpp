#include "sync/file_md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>

#include "sync/regular_file.h"

namespace drovanta {
namespace {

constexpr size_t kBufferSize = 1 << 20;

std::string os_error(int code) {
  return std::generic_category().message(code);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

std::string to_hex(const unsigned char* bytes, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return hex;
}

}  // namespace

Expected<std::string> file_md5(const std::filesystem::path& path) {
  // Only a regular file is opened: opening a FIFO blocks until a writer comes, a device can
  // stream for ever, and opening some devices has effects of its own.
  if (auto regular = regular_file_check(path); !regular) return regular.failure();
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return fail(os_error(errno));
  // The path may have been swapped between the check and the open.
  if (auto regular = regular_file_check(file.get()); !regular) return regular.failure();
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
  if (!buffer) return fail(os_error(ENOMEM));

  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
    return fail("MD5 digest is not available");
  }
  for (;;) {
    ssize_t got = ::read(file.get(), buffer.get(), kBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(got));
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    return fail("MD5 digest could not be completed");
  }
  return to_hex(digest, length);
}

}  // namespace drovanta
