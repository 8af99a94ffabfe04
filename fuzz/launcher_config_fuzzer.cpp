// Feeds arbitrary bytes to the configuration reader and checks it against the JSON parser: both
// accept the same files and find the same directory in them, and what the launcher writes back
// for an accepted file reads the same and is written the same again. The input is also tried as a
// chosen directory: it can be saved exactly when it is UTF-8, and then it reads back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8_text.h"
#include "require.h"
#include "settings/launcher_config.h"

namespace {

using namespace drovanta;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The config by the file format's rules, read with the DOM parser: one object without a
// byte-order mark, no key twice in any object, the field a string, null or absent.
bool parser_field(std::string_view text, std::optional<std::string>& field) {
  if (text.starts_with(kByteOrderMark)) return false;
  // JSON has no raw NUL; the parser would stop at one and ignore the rest.
  if (text.find('\0') != std::string_view::npos) return false;
  std::vector<std::set<std::string>> keys;
  bool repeated = false;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end) keys.pop_back();
    if (event == Json::parse_event_t::key &&
        !keys.back().insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    return true;
  };
  Json json = Json::parse(text, watch, false);
  if (repeated || !json.is_object()) return false;
  auto found = json.find("install_directory");
  if (found == json.end() || found->is_null()) {
    field.reset();
    return true;
  }
  if (!found->is_string()) return false;
  field = found->get<std::string>();
  return true;
}

void check_written(const LauncherConfig& config) {
  auto text = config_text(config);
  require(text.ok(), "a read config can be written");
  auto reread = parse_config(*text);
  require(reread.ok(), "written text reads");
  require(reread->install_directory == config.install_directory, "written text reads the same");
  auto rewritten = config_text(*reread);
  require(rewritten.ok() && *rewritten == *text, "writing is stable");
}

void read_file_text(std::string_view text) {
  auto config = parse_config(text);
  std::optional<std::string> field;
  require(config.ok() == parser_field(text, field), "the reader and the parser agree");
  if (config) {
    require(text.find('\0') == std::string_view::npos, "a text with a NUL byte is refused");
    require(config->install_directory == field, "the field as written");
    check_written(*config);
  } else {
    require(!config.error().empty(), "a refusal says why");
  }
}

void save_directory(std::string_view bytes) {
  LauncherConfig config{std::string(bytes)};
  auto text = config_text(config);
  require(text.ok() == is_valid_utf8(bytes), "a directory is written exactly when it is UTF-8");
  if (!text) return;
  auto reread = parse_config(*text);
  require(reread.ok() && reread->install_directory == config.install_directory,
          "a written directory reads back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_file_text(bytes);
  save_directory(bytes);
  return 0;
}
