#include "published/file_manifest.h"

#include <algorithm>

namespace drovanta {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool begins_with_drive(std::string_view text) {
  return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
}

// Whether any component of the name passes the test.
template <typename Test>
bool has_component(std::string_view name, Test test) {
  const auto parts = manifest_name_parts(name);
  return std::any_of(parts.begin(), parts.end(), test);
}

// The name as shown in a message: a NUL byte would cut the text short where it is displayed.
std::string quoted(const std::string& name) {
  std::string shown = "\"";
  for (char c : name) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown + "\"";
}

}  // namespace

std::vector<std::string_view> manifest_name_parts(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    if (end > start) parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

Expected<void> check_manifest_name(const std::string& name) {
  const char* reason = nullptr;
  if (!name.empty() && is_separator(name[0])) {
    reason = "begins with a path separator";
  } else if (begins_with_drive(name)) {
    reason = "begins with a drive letter";
  } else if (has_component(name, [](std::string_view part) { return part == ".."; })) {
    reason = "has a \"..\" component";
  } else if (has_component(name, begins_with_drive)) {
    // On Windows a component "C:x" replaces everything before it when the path is joined.
    reason = "has a component that begins with a drive letter";
  } else if (name.find('\0') != std::string::npos) {
    // The operating system would end the path at the NUL, so "..\0x" would mean "..".
    reason = "contains a NUL character";
  }
  if (!reason) return {};
  return fail("Refusing file name " + quoted(name) + " from the manifest: it " + reason +
              " and would lead outside the installation directory");
}

}  // namespace drovanta
