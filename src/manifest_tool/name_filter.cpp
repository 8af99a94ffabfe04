/*
 * Matches slash-separated names against patterns to decide what a folder walk leaves out. Names
 * and anchored patterns are split into parts: recursion over the parts handles `**`, and a loop
 * that backtracks to the last star handles the characters within one. LeaveOut tries
 * version-control names before the patterns and records what it left out. Finding dotted entries
 * is a separate pass over a sorted list.
 */
#include "manifest_tool/name_filter.h"

#include <array>
#include <span>

namespace drovanta {
namespace {

constexpr std::array<std::string_view, 3> kVersionControl = {".git", ".svn", ".hg"};

// The views point into `name`, which must outlive them. Even an empty name gives one part, so
// back() on the result is valid.
std::vector<std::string_view> parts_of(std::string_view name) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto slash = name.find('/');
    parts.push_back(name.substr(0, slash));
    if (slash == name.npos) return parts;
    name.remove_prefix(slash + 1);
  }
}

// The position after the UTF-8 character that begins at `at`.
std::size_t next_character(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// '*' and '?' within one part; on a mismatch the last '*' takes one character more.
bool part_matches(std::string_view pattern, std::string_view part) {
  std::size_t p = 0;
  std::size_t s = 0;
  // `star` is the last '*' met and `star_end` the place in `part` where its run ends for now.
  std::size_t star = pattern.npos;
  std::size_t star_end = 0;
  while (s < part.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_end = s;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      // Steps over a whole UTF-8 character, so '?' matches a letter of two or more bytes.
      s = next_character(part, s);
    } else if (p < pattern.size() && pattern[p] == part[s]) {
      ++p;
      ++s;
    } else if (star != pattern.npos) {
      // With "*ab" and "aab", the star first takes nothing and 'b' fails against the second 'a';
      // it then takes the first 'a', and "ab" matches the rest.
      p = star + 1;
      star_end = next_character(part, star_end);
      s = star_end;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool parts_match(std::span<const std::string_view> pattern,
                 std::span<const std::string_view> name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == "**") {
    for (std::size_t skipped = 0; skipped <= name.size(); ++skipped) {
      if (parts_match(pattern.subspan(1), name.subspan(skipped))) return true;
    }
    return false;
  }
  return !name.empty() && part_matches(pattern[0], name[0]) &&
         parts_match(pattern.subspan(1), name.subspan(1));
}

bool is_version_control(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string_view own = slash == name.npos ? name : name.substr(slash + 1);
  for (const auto folder : kVersionControl) {
    if (own == folder) return true;
  }
  return false;
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view name, bool folder) {
  if (pattern.ends_with('/')) {
    if (!folder) return false;
    pattern.remove_suffix(1);
  }
  // Decided after the trailing '/' is gone but before the leading one is: "build/" matches a
  // folder "src/build", while "/build" matches only "build" at the top.
  const bool anchored = pattern.find('/') != pattern.npos;
  if (pattern.starts_with('/')) pattern.remove_prefix(1);
  if (!anchored) return part_matches(pattern, parts_of(name).back());
  return parts_match(parts_of(pattern), parts_of(name));
}

Expected<void> check_glob(std::string_view pattern) {
  if (pattern.empty() || pattern == "/") return fail("an empty pattern matches nothing");
  if (pattern.find("//") != pattern.npos) return fail("no name holds an empty part (\"//\")");
  return {};
}

bool LeaveOut::operator()(const std::string& name, bool folder) {
  // Tested first, so an entry that a pattern would match too is not added to `matched_`.
  if (is_version_control(name)) {
    version_control_.push_back(name);
    return true;
  }
  for (const auto& pattern : patterns_) {
    if (glob_matches(pattern, name, folder)) {
      ++matched_;
      return true;
    }
  }
  return false;
}

std::vector<std::string> dot_entries(const std::vector<std::string>& sorted_names) {
  std::vector<std::string> entries;
  for (const auto& name : sorted_names) {
    std::size_t start = 0;
    while (start < name.size() && name[start] != '.') {
      const auto slash = name.find('/', start);
      if (slash == name.npos) break;
      start = slash + 1;
    }
    // Reached with no dotted part when the last part is a plain one or the name is empty.
    if (start >= name.size() || name[start] != '.') continue;
    const auto end = name.find('/', start);
    // "a/.cfg/x/y" gives "a/.cfg/", and "a/.env" gives "a/.env".
    const std::string entry = end == name.npos ? name : name.substr(0, end + 1);
    // In sorted names those sharing a folder prefix are neighbours, so comparing with the last
    // entry is enough to drop repeats.
    if (entries.empty() || entries.back() != entry) entries.push_back(entry);
  }
  return entries;
}

}  // namespace drovanta
