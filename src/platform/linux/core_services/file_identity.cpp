/*
 * Builds a file's identity from a single stat call, so all its fields describe the same moment.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace drovanta {
namespace {

std::int64_t nanoseconds(const timespec& time) {
  // Widened before multiplying, so the product is computed in 64 bits: 1 s and 500'000'000 ns
  // become 1'500'000'000.
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

Expected<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  // Follows links, so a link yields its target's identity.
  if (::stat(path.c_str(), &info) != 0) return fail(std::generic_category().message(errno));
  if (!S_ISREG(info.st_mode)) return fail("Is not a regular file");
  return FileIdentity{static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                      nanoseconds(info.st_ctim), static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace drovanta
