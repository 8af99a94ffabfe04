#pragma once

#include <string>
#include <vector>

namespace drovanta {

// Two names that a file system blind to letter case, a player's Windows, takes for one.
struct CaseCollision {
  std::string first;
  std::string second;
  bool folder = false;  // `first` is a file whose name is a folder on the way to `second`

  bool operator==(const CaseCollision&) const = default;
};

// Every pair of file names (valid UTF-8, '/' between components, all different) that differ only
// in letter case, and every file whose name differs only in case from a folder above another
// file. Each pair is reported once, in the order the names come.
std::vector<CaseCollision> find_case_collisions(const std::vector<std::string>& names);

}  // namespace drovanta
