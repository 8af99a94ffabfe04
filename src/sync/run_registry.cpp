/*
 * Keeps a process-wide set of directories in use, guarded by one mutex. A claim inserts its
 * directory's key and its destructor erases it, so the claim must live as long as the work does.
 */
#include "sync/run_registry.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace drovanta {
namespace {

struct Registry {
  std::mutex mutex;
  std::set<std::string> claimed;
};

Registry& registry() {
  static Registry* instance = new Registry();  // never destroyed: tasks may outlive main
  return *instance;
}

std::string directory_key(const std::string& install_dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Accepts a path whose last parts do not exist yet, as before a first installation.
  fs::path path = fs::weakly_canonical(fs::path(install_dir), error);
  if (error) {
    path = fs::absolute(fs::path(install_dir), error);
    if (error) path = fs::path(install_dir);
  }
  std::string key = path.lexically_normal().string();
  while (key.size() > 1 && key.back() == fs::path::preferred_separator) key.pop_back();
  return key;
}

}  // namespace

std::optional<DirectoryClaim> DirectoryClaim::claim(const std::string& install_dir) {
  std::string key = directory_key(install_dir);
  std::lock_guard guard(registry().mutex);
  // insert tests and adds in one step under the lock, so two runs cannot both win.
  if (!registry().claimed.insert(key).second) return std::nullopt;
  return DirectoryClaim(std::move(key));
}

DirectoryClaim::DirectoryClaim(DirectoryClaim&& other) noexcept
    : key_(std::move(other.key_)), held_(other.held_) {
  // Otherwise the emptied source would also try to release a claim when destroyed.
  other.held_ = false;
}

DirectoryClaim::~DirectoryClaim() {
  if (!held_) return;
  std::lock_guard guard(registry().mutex);
  registry().claimed.erase(key_);
}

}  // namespace drovanta
