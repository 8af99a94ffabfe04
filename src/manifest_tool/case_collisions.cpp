#include "manifest_tool/case_collisions.h"

#include <map>
#include <set>
#include <utility>

#include "common/utf8_text.h"

namespace drovanta {

std::vector<CaseCollision> find_case_collisions(const std::vector<std::string>& names) {
  std::vector<CaseCollision> collisions;
  std::set<std::pair<std::string, std::string>> reported;
  auto report = [&](const std::string& first, const std::string& second, bool folder) {
    if (reported.insert({first, second}).second) collisions.push_back({first, second, folder});
  };

  // Files by their lower-cased name: the first one seen keeps the place.
  std::map<std::string, std::string> files;
  std::vector<std::string> lowered;
  lowered.reserve(names.size());
  for (const auto& name : names) {
    lowered.push_back(lower_case(name));
    auto [at, inserted] = files.emplace(lowered.back(), name);
    if (!inserted) report(at->second, name, false);
  }
  // A file "a" and a file under "A/" cannot both exist there.
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t slash = lowered[i].find('/'); slash != std::string::npos;
         slash = lowered[i].find('/', slash + 1)) {
      auto file = files.find(lowered[i].substr(0, slash));
      if (file != files.end()) report(file->second, names[i], true);
    }
  }
  return collisions;
}

}  // namespace drovanta
