#include "launch/game_launch.h"

#include <system_error>

#include "platform/diag.h"
#include "common/utf8_path.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

enum class Start { Direct, AllowingElevation };

Expected<void> launch(Services& services, const std::string& install_dir, const char* file_name,
                      Start how) {
  auto program = install_file(install_dir, file_name);
  if (!path_exists(program)) return fail(std::string(file_name) + " not found in " + install_dir);
  const auto working_dir = path_from_utf8(install_dir);
  // The setup tool goes through the interpreter's `start`, which shows the elevation prompt a
  // tool may need; the client is created directly and runs with the launcher's rights.
  auto started = how == Start::Direct
                     ? services.processes.start_detached(program, {}, working_dir)
                     : services.processes.start_allowing_elevation(program, working_dir);
  if (!started) return fail(std::string("Failed to launch ") + file_name + ": " + started.error());
  return {};
}

}  // namespace

fs::path install_file(const std::string& install_dir, const std::string& file_name) {
  // path's operator/ adds a separator only where one is missing, and none after an empty
  // directory (or, on Windows, a bare drive).
  return path_from_utf8(install_dir) / path_from_utf8(file_name);
}

bool is_game_installed(const std::string& install_dir) {
  return path_exists(install_file(install_dir, kGameClient));
}

Expected<void> launch_game(Services& services, const std::string& install_dir) {
  auto launched = launch(services, install_dir, kGameClient, Start::Direct);
  if (!launched) return launched;
  diag::out(std::string("Launched ") + kGameClient + " from " + install_dir);
  return {};
}

Expected<void> launch_settings(Services& services, const std::string& install_dir) {
  auto launched = launch(services, install_dir, kSetupTool, Start::AllowingElevation);
  if (!launched) return launched;
  diag::out(std::string("Launched ") + kSetupTool + " from " + install_dir +
            " with working directory set");
  return {};
}

}  // namespace drovanta
