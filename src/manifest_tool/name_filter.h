#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace drovanta {

// Whether an --exclude pattern matches the entry at `name` (relative to the walked folder, '/'
// between parts). `*` matches any run of characters within one part, `?` one character, and a
// part that is `**` any number of parts, none included. A pattern without '/' matches an entry
// whose own name matches, at any depth; one with '/' is matched against the whole relative name
// (a leading '/' only anchors). A trailing '/' matches folders only. Case counts; no escapes.
bool glob_matches(std::string_view pattern, std::string_view name, bool folder);

// Fails with the reason when an --exclude pattern can never match anything.
Expected<void> check_glob(std::string_view pattern);

// Decides what a walk leaves out, and remembers it: version-control folders (.git, .svn, .hg,
// also as the file a linked work tree has) always, and whatever a pattern matches.
class LeaveOut {
 public:
  explicit LeaveOut(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}

  bool operator()(const std::string& name, bool folder);

  // The version-control entries left out, in the order met.
  const std::vector<std::string>& version_control() const { return version_control_; }
  std::size_t matched_by_patterns() const { return matched_; }

 private:
  std::vector<std::string> patterns_;
  std::vector<std::string> version_control_;
  std::size_t matched_ = 0;
};

// The entries with a name beginning with a dot that hold the given files (sorted names): the
// dotted part nearest the top, a folder written with a trailing '/', each once.
std::vector<std::string> dot_entries(const std::vector<std::string>& sorted_names);

}  // namespace drovanta
