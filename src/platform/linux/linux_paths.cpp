#include "platform/linux/linux_paths.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "common/app_identifier.h"
#include "platform/system_paths.h"

namespace drovanta::posix {
namespace {

namespace fs = std::filesystem;

// A variable that names an absolute path; relative values are ignored, as XDG asks.
std::optional<std::string> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

Expected<std::string> home_from_password_database() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0) return fail(std::generic_category().message(error));
    if (found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/') {
      return fail("the user has no home directory in the password database");
    }
    return std::string(entry.pw_dir);
  }
}

// $HOME, else the password database's entry for this user.
Expected<std::string> home_dir() {
  if (auto home = absolute_env("HOME")) return *home;
  auto home = home_from_password_database();
  if (!home) return fail("HOME is not set and " + home.error());
  return home;
}

}  // namespace

Expected<fs::path> LinuxPaths::app_data_dir() {
  if (auto data_home = absolute_env("XDG_DATA_HOME"))
    return fs::path(*data_home) / kApplicationIdentifier;
  auto home = home_dir();
  if (!home) return home.failure();
  return fs::path(*home) / ".local" / "share" / kApplicationIdentifier;
}

std::string LinuxPaths::default_install_dir() {
  // The page receives this as JSON text, so it must be UTF-8; a home that is not falls back to
  // the password database and then to the file system root, like a missing one.
  std::string home = "/";
  if (auto from_env = absolute_env("HOME");
      from_env && g_utf8_validate(from_env->c_str(), -1, nullptr)) {
    home = *from_env;
  } else if (auto from_db = home_from_password_database();
             from_db && g_utf8_validate(from_db->c_str(), -1, nullptr)) {
    home = *from_db;
  }
  return (fs::path(home) / "Games" / "Drovanta").string();
}

}  // namespace drovanta::posix

namespace drovanta {

std::unique_ptr<Paths> create_system_paths() {
  return std::make_unique<posix::LinuxPaths>();
}

}  // namespace drovanta
