#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/json.h"
#include "platform/services.h"

// The one setting kept between runs: the installation directory the player chose. It lives in
// launcher_config.json in the app data directory and is read anew by every command.
namespace drovanta {

struct LauncherConfig {
  std::optional<std::string> install_directory;
  // The limit on a download run's total speed in bytes per second; 0 is none.
  std::uint64_t download_speed_limit = 0;
  // Whether the launcher looks for new versions of itself; the player may turn it off.
  bool launcher_updates = true;
  // Keys this launcher does not know, in their order, kept so that an older or newer launcher
  // that wrote them loses nothing when this one saves.
  Json other_keys = Json::object();
};

inline constexpr const char* kConfigFileName = "launcher_config.json";

// The largest speed limit the launcher keeps: far above any line, far below overflow.
inline constexpr std::uint64_t kLargestSpeedLimit = std::uint64_t{1} << 40;

Json to_json(const LauncherConfig& config);

// The file's text: two-space indent, UTF-8 unescaped, no newline after the closing brace.
Expected<std::string> config_text(const LauncherConfig& config);

// Strict reading: one object, no byte-order mark, no duplicate key, `install_directory` a
// string or null. `download_speed_limit` is read when it is an unsigned integer no larger than
// kLargestSpeedLimit and otherwise left at 0, `launcher_updates` when it is a boolean; other keys
// are kept as they are. The failure is the JSON reader's message.
Expected<LauncherConfig> parse_config(std::string_view text);

// The app data directory (created with its parents when missing) joined with the file name.
Expected<std::filesystem::path> config_path(Paths& paths);

// Never fails: any problem is reported on standard error and the defaults are returned.
LauncherConfig load_config(Paths& paths);

// Writes the record in the file's form. A text larger than the load reads (1 MiB) is refused
// with the write failure, and the old file stays.
Expected<void> save_config(Paths& paths, const LauncherConfig& config);

// A path for log lines: in double quotes, every backslash doubled.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace drovanta
