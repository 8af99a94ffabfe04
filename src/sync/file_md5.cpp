/*
 * Streams a file through MD5 and returns the digest as lower-case hex text; a failure to open,
 * allocate, read or finish ends the work with its error instead of a digest.
 */
#include "sync/file_md5.h"

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>

#include "platform/file_io.h"
#include "platform/md5.h"

namespace drovanta {
namespace {

constexpr size_t kBufferSize = 1 << 20;

std::string to_hex(const Md5Digest& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // High half first, then low: the byte 0xa7 becomes "a7".
  for (auto byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0f]);
  }
  return hex;
}

}  // namespace

Expected<std::string> file_md5(const std::filesystem::path& path,
                               const std::function<void(std::size_t)>& on_read) {
  auto file = RegularFile::open_for_reading(path);
  if (!file) return file.failure();

  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
  if (!buffer) return fail(std::generic_category().message(ENOMEM));

  auto md5 = Md5::create();
  if (!md5) return md5.failure();
  for (;;) {
    auto got = file->read(buffer.get(), kBufferSize);
    if (!got) return got.failure();
    // A read of zero bytes marks the end, so an empty file goes straight to finish and gets the
    // digest of no input.
    if (*got == 0) break;
    (*md5)->update(std::string_view(buffer.get(), *got));
    if (on_read) on_read(*got);
  }
  auto digest = (*md5)->finish();
  if (!digest) return digest.failure();
  return to_hex(*digest);
}

}  // namespace drovanta
