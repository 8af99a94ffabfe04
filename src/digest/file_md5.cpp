/*
 * Streams a file through the process-wide MD5 engine and turns the digest into hex text. A failure
 * to open, read or hash is passed on to the caller in place of a digest.
 */
#include "digest/file_md5.h"

#include "digest/multi_buffer_md5.h"
#include "platform/file_io.h"
#include "platform/md5.h"

namespace drovanta {
namespace {

std::string to_hex(const Md5Digest& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (auto byte : bytes) {
    // High half first, so byte 0x3a becomes "3" and then "a".
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0f]);
  }
  return hex;
}

}  // namespace

Expected<std::string> file_md5(const std::filesystem::path& path, const PieceListener& on_read) {
  auto file = RegularFile::open_for_reading(path);
  if (!file) return file.failure();
  // Files hashed by several threads at once share the lanes of the engine.
  auto digest =
      MultiBufferMd5::shared().digest([&](char* buffer, std::size_t size) -> Expected<std::size_t> {
        auto got = file->read(buffer, size);
        // Neither a failed read nor the zero that ends the stream reaches the listener.
        if (got && *got != 0 && on_read) on_read({buffer, *got});
        return got;
      });
  if (!digest) return digest.failure();
  return to_hex(*digest);
}

}  // namespace drovanta
