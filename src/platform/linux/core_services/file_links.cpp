/*
 * Answers questions about links through lstat, which looks at the link itself, and realpath, which
 * follows every link.
 */
#include "platform/file_links.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace drovanta {

Expected<bool> is_link(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(std::generic_category().message(errno));
  return S_ISLNK(info.st_mode);
}

Expected<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it must be released with
  // free, on every way out.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return fail(std::generic_category().message(errno));
  return std::filesystem::path(resolved.get());
}

}  // namespace drovanta
