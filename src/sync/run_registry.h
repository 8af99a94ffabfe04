#pragma once

#include <optional>
#include <string>

namespace drovanta {

// Marks an installation directory as being worked on by a download run, for as long as the
// claim lives. Two runs on one directory would write the same files at once.
class DirectoryClaim {
 public:
  // Claims the directory, or returns nothing when a run already holds it. Directories are
  // compared by their normalised absolute path (symbolic links resolved where they exist).
  static std::optional<DirectoryClaim> claim(const std::string& install_dir);

  ~DirectoryClaim();
  DirectoryClaim(DirectoryClaim&& other) noexcept;
  DirectoryClaim& operator=(DirectoryClaim&&) = delete;
  DirectoryClaim(const DirectoryClaim&) = delete;
  DirectoryClaim& operator=(const DirectoryClaim&) = delete;

 private:
  explicit DirectoryClaim(std::string key) : key_(std::move(key)), held_(true) {}
  std::string key_;
  bool held_ = false;  // false once moved from
};

}  // namespace drovanta
