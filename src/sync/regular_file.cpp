/*
 * Decides whether a path or an open descriptor is a regular file: both overloads fetch the mode
 * from the system and leave the verdict and its wording to judge.
 */
#include "sync/regular_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace drovanta {
namespace {

Expected<void> judge(mode_t mode) {
  if (S_ISREG(mode)) return {};
  // Borrows the system's own text for EISDIR, so a directory is reported in the familiar words.
  if (S_ISDIR(mode)) return fail(std::generic_category().message(EISDIR));
  if (S_ISFIFO(mode)) return fail("Is a named pipe, not a regular file");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return fail("Is a device, not a regular file");
  if (S_ISSOCK(mode)) return fail("Is a socket, not a regular file");
  return fail("Is not a regular file");
}

}  // namespace

Expected<void> regular_file_check(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(std::generic_category().message(errno));
  return judge(info.st_mode);
}

Expected<void> regular_file_check(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(std::generic_category().message(errno));
  return judge(info.st_mode);
}

}  // namespace drovanta
