/*
 * Decides whether a name may be published and gives the first reason against it. Rules for the
 * whole name come first: the launcher's own, outer white space, backslashes. Then each part
 * between slashes is held to what Windows allows; since backslashes are refused by then, '/' is
 * the only separator left to split on.
 */
#include "manifest_tool/name_rules.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "common/ascii_text.h"
#include "common/utf8_text.h"
#include "manifest_tool/shown_name.h"
#include "published/file_manifest.h"

namespace drovanta {
namespace {

constexpr std::string_view kWindowsForbidden = "<>:\"|?*";

// Windows opens a device for these names whatever extension follows them, and also when blanks
// stand before the extension ("CON .txt"). The superscript digits count as digits here.
bool is_device_name(std::string_view component) {
  // Cut at the first dot, so "con.tar.gz" is tested as "con"; without a dot the whole part is
  // kept.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (auto device : kPlain) {
    if (equals_ignoring_case(base, device)) return true;
  }
  for (std::string_view port : {"COM", "LPT"}) {
    // "COM" alone is too short to be a port, and "COM0" and "COM10" pass the digit test below as
    // ordinary names.
    if (base.size() < 4 || !equals_ignoring_case(base.substr(0, 3), port)) continue;
    std::string_view number = base.substr(3);
    if (number.size() == 1 && number[0] >= '1' && number[0] <= '9') return true;
    // In UTF-8 each superscript digit takes two bytes, so the single-character test above cannot
    // see it.
    if (number == "\u00b9" || number == "\u00b2" || number == "\u00b3") return true;
  }
  return false;
}

Expected<void> check_component(std::string_view component) {
  for (char c : component) {
    // Where char is signed, the bytes of characters beyond ASCII are negative; without the cast
    // they would count as control characters.
    if (static_cast<unsigned char>(c) < 0x20) {
      return fail("it holds a control character, which Windows does not allow in file names");
    }
    if (kWindowsForbidden.find(c) != std::string_view::npos) {
      return fail(
          fmt::format("it holds the character {}, which Windows does not allow in file names", c));
    }
  }
  // The test for empty guards back(), which needs at least one character.
  if (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
    return fail(
        fmt::format("its part {} ends in a dot or a blank, which Windows drops from file names",
                    shown_name(component)));
  }
  if (is_device_name(component)) {
    return fail(
        fmt::format("its part {} is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9)",
                    shown_name(component)));
  }
  return {};
}

}  // namespace

Expected<void> check_publishable_name(const std::string& name) {
  if (auto launcher = check_manifest_name(name); !launcher) {
    std::string reason = "the launcher refuses it: ";
    reason += launcher.error();
    return fail(reason);
  }
  // Trimming only removes characters, so comparing sizes is enough to see a change.
  if (trim_white_space(name).size() != name.size()) {
    return fail("it begins or ends with white space, which the launcher strips from names");
  }
  if (name.find('\\') != std::string::npos) {
    return fail("it holds a backslash, which the launcher reads as a folder separator");
  }
  std::size_t start = 0;
  // The `<=` also checks the empty part after a trailing '/'. For "a/b" the parts start at 0 and
  // 2, and the next start, 4, ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (auto component = check_component(std::string_view(name).substr(start, end - start));
        !component) {
      return component;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace drovanta
