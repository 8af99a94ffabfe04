#include "settings/launcher_config.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/utf8_path.h"
#include "platform/diag.h"
#include "settings/text_file.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInstallDirectoryKey = "install_directory";
constexpr const char* kSpeedLimitKey = "download_speed_limit";
constexpr const char* kLauncherUpdatesKey = "launcher_updates";
// The file holds one path; anything larger is not ours, and reading it would stall the window.
// Saving keeps to the same limit.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

// SAX reader for the record: it sees every key, so a repeated key can be refused (the DOM parser
// would silently keep the last one), and it reads the one field without building a tree.
class ConfigReader {
 public:
  using Number = Json::number_integer_t;
  using Unsigned = Json::number_unsigned_t;
  using Float = Json::number_float_t;

  bool null() { return scalar("null", nullptr); }
  bool boolean(bool) { return scalar("a boolean", nullptr); }
  bool number_integer(Number) { return scalar("an integer", nullptr); }
  bool number_unsigned(Unsigned) { return scalar("an integer", nullptr); }
  bool number_float(Float, const std::string&) {
    return scalar("a floating-point number", nullptr);
  }
  bool string(std::string& text) { return scalar("a string", &text); }
  bool binary(Json::binary_t&) { return scalar("binary data", nullptr); }

  bool start_object(std::size_t) {
    if (!container("an object")) return false;
    objects_.push_back({});
    return true;
  }
  bool key(std::string& name) {
    if (!objects_.back().insert(name).second) return refuse("duplicate key `" + name + "`");
    field_pending_ = objects_.size() == 1 && name == kInstallDirectoryKey;
    return true;
  }
  bool end_object() {
    objects_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!container("an array")) return false;
    objects_.push_back({});  // an array has no keys; the frame keeps the depth right
    return true;
  }
  bool end_array() {
    objects_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return refuse(error.what());
  }

  const std::string& error() const { return error_; }
  LauncherConfig take() { return std::move(config_); }

 private:
  bool refuse(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // The whole document must be an object.
  bool top_level(const char* kind) {
    if (started_) return true;
    started_ = true;
    if (std::string_view(kind) == "an object") return true;
    return refuse(std::string("invalid type: ") + kind + ", expected a LauncherConfig object");
  }

  bool field_value(const char* kind, std::string* text) {
    field_pending_ = false;
    if (text) {
      config_.install_directory = std::move(*text);
      return true;
    }
    if (std::string_view(kind) == "null") {
      config_.install_directory.reset();
      return true;
    }
    return refuse(std::string("invalid type: ") + kind + " for `" + kInstallDirectoryKey +
                  "`, expected a string or null");
  }

  bool scalar(const char* kind, std::string* text) {
    if (!top_level(kind)) return false;
    if (field_pending_) return field_value(kind, text);
    return true;
  }

  bool container(const char* kind) {
    if (!top_level(kind)) return false;
    if (field_pending_) return field_value(kind, nullptr);
    return true;
  }

  std::vector<std::set<std::string>> objects_;
  bool started_ = false;
  bool field_pending_ = false;
  LauncherConfig config_;
  std::string error_;
};

}  // namespace

Json to_json(const LauncherConfig& config) {
  Json json = Json::object();
  json[kInstallDirectoryKey] =
      config.install_directory ? Json(*config.install_directory) : Json(nullptr);
  // Without a limit the file keeps the form it had before limits existed.
  if (config.download_speed_limit != 0) json[kSpeedLimitKey] = config.download_speed_limit;
  if (!config.launcher_updates) json[kLauncherUpdatesKey] = false;
  for (const auto& [key, value] : config.other_keys.items()) {
    if (key != kInstallDirectoryKey && key != kSpeedLimitKey && key != kLauncherUpdatesKey) {
      json[key] = value;
    }
  }
  return json;
}

Expected<std::string> config_text(const LauncherConfig& config) {
  try {
    return to_json(config).dump(2);
  } catch (const Json::exception& e) {
    return fail(e.what());  // a string that is not UTF-8
  }
}

Expected<LauncherConfig> parse_config(std::string_view text) {
  // The JSON reader skips a byte-order mark on its own; the file format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fail("syntax error at line 1, column 1: a byte-order mark is not allowed");
  }
  // The JSON reader would take a NUL byte for the end of the text and ignore what follows.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = text.substr(0, nul);
    const auto line = std::count(before.begin(), before.end(), '\n') + 1;
    const auto line_start = before.rfind('\n');
    const auto column = nul - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    return fail(
        fmt::format("syntax error at line {}, column {}: a NUL byte is not allowed", line, column));
  }
  ConfigReader reader;
  bool ok = Json::sax_parse(text, &reader, Json::input_format_t::json, true, false);
  if (!ok) return fail(reader.error().empty() ? "invalid JSON" : reader.error());
  LauncherConfig config = reader.take();
  // The text has passed the strict reading; the rest of it is taken as it stands.
  Json whole = Json::parse(text, nullptr, false);
  if (!whole.is_object()) return config;
  for (auto& [key, value] : whole.items()) {
    if (key == kSpeedLimitKey) {
      // A value the launcher never writes is no limit, as on the page.
      if (value.is_number_unsigned() && value.get<std::uint64_t>() <= kLargestSpeedLimit) {
        config.download_speed_limit = value.get<std::uint64_t>();
      }
    } else if (key == kLauncherUpdatesKey) {
      if (value.is_boolean()) config.launcher_updates = value.get<bool>();
    } else if (key != kInstallDirectoryKey) {
      config.other_keys[key] = std::move(value);
    }
  }
  return config;
}

Expected<fs::path> config_path(Paths& paths) {
  auto dir = paths.app_data_dir();
  if (!dir) return fail("Failed to get app data directory: " + dir.error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return fail("Failed to create app data directory: " + ec.message());
  return *dir / kConfigFileName;
}

LauncherConfig load_config(Paths& paths) {
  auto path = config_path(paths);
  if (!path) {
    diag::err("Failed to get config path: " + path.error());
    return {};
  }
  std::error_code ec;
  if (fs::status(*path, ec).type() == fs::file_type::not_found) return {};
  auto text = read_utf8_file(*path, kMaxConfigBytes);
  if (!text) {
    diag::err("Failed to read config: " + text.error());
    return {};
  }
  auto config = parse_config(*text);
  if (!config) {
    diag::err("Failed to parse config: " + config.error());
    return {};
  }
  diag::out("Loaded config from " + quoted_path(*path));
  return std::move(config).value();
}

Expected<void> save_config(Paths& paths, const LauncherConfig& config) {
  auto path = config_path(paths);
  if (!path) return path.failure();
  auto text = config_text(config);
  if (!text) return fail("Failed to serialize config: " + text.error());
  // A file the next load would refuse must not be saved: it would read back as no directory.
  if (text->size() > kMaxConfigBytes) {
    return fail(fmt::format("Failed to write config: larger than {} bytes", kMaxConfigBytes));
  }
  auto written = replace_file(*path, *text);
  if (!written) return fail("Failed to write config: " + written.error());
  diag::out("Saved config to " + quoted_path(*path));
  return {};
}

std::string quoted_path(const fs::path& path) {
  std::string quoted = "\"";
  for (char c : utf8_from_path(path)) {
    if (c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace drovanta
