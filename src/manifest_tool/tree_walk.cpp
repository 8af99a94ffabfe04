#include "manifest_tool/tree_walk.h"

#include <system_error>

#include <fmt/format.h>

#include "manifest_tool/system_name.h"
#include "platform/file_links.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

// A folder met on the walk; `parent` indexes the folder that holds it (the root has none).
struct Folder {
  fs::path path;
  fs::path resolved;
  std::string name;
  std::string shown;
  std::size_t parent;
};

constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

std::string joined(const std::string& folder, const std::string& component) {
  return folder.empty() ? component : folder + "/" + component;
}

bool is_inside(const fs::path& path, const fs::path& root) {
  auto at = path.begin();
  for (const auto& part : root) {
    if (at == path.end() || *at != part) return false;
    ++at;
  }
  return true;
}

std::string kind_of_special(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo:
      return "a named pipe";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    default:
      return "something other than a file";
  }
}

class TreeWalk {
 public:
  explicit TreeWalk(const SkipTest& skip) : skip_(skip) {}

  Expected<TreeListing> run(const fs::path& root) {
    auto resolved = resolved_path(root);
    if (!resolved) return resolved.failure();
    folders_.push_back({root, *resolved, "", "", kNoParent});
    std::vector<std::size_t> pending{0};
    while (!pending.empty()) {
      const std::size_t index = pending.back();
      pending.pop_back();
      auto listed = list_folder(index, pending);
      if (!listed && index == 0) return listed.failure();
    }
    return std::move(listing_);
  }

 private:
  // Lists one folder, queueing the folders it holds. A folder below the root that cannot be
  // listed is a fault.
  Expected<void> list_folder(std::size_t index, std::vector<std::size_t>& pending) {
    std::error_code error;
    const fs::path folder_path = folders_[index].path;
    fs::directory_iterator entry(folder_path, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
      visit(index, entry->path(), pending);
    }
    if (!error) return {};
    if (index != 0) {
      fault(TreeFault::Kind::Unreadable, folders_[index].shown,
            fmt::format("the folder cannot be listed: {}", error.message()));
    }
    return fail(error.message());
  }

  void visit(std::size_t folder, const fs::path& path, std::vector<std::size_t>& pending) {
    const fs::path component = path.filename();
    const std::string shown = joined(folders_[folder].shown, shown_system_name(component));
    auto name = utf8_system_name(component);
    if (!name) {
      fault(TreeFault::Kind::BadName, shown, "its name is not valid Unicode text");
      return;
    }
    auto link = is_link(path);
    if (!link) {
      fault(TreeFault::Kind::Unreadable, shown, link.error());
      return;
    }
    fs::path resolved = folders_[folder].resolved / component;
    if (*link) {
      auto target = resolved_path(path);
      if (!target) {
        fault(TreeFault::Kind::BrokenLink, shown,
              fmt::format("a link that leads nowhere: {}", target.error()));
        return;
      }
      if (!is_inside(*target, folders_[0].resolved)) {
        fault(TreeFault::Kind::LinkOutside, shown, "a link to something outside the folder");
        return;
      }
      resolved = *target;
    }
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) {
      fault(TreeFault::Kind::Unreadable, shown, error.message());
      return;
    }
    if (fs::is_directory(status)) {
      if (*link && holds(folder, resolved)) {
        fault(TreeFault::Kind::LinkLoop, shown, "a link to a folder that holds the link");
        return;
      }
      folders_.push_back({path, resolved, joined(folders_[folder].name, *name), shown, folder});
      pending.push_back(folders_.size() - 1);
      return;
    }
    if (!fs::is_regular_file(status)) {
      fault(TreeFault::Kind::NotRegular, shown,
            fmt::format("not a regular file or a folder but {}", kind_of_special(status.type())));
      return;
    }
    if (skip_ && skip_(resolved)) return;
    const auto size = fs::file_size(path, error);
    if (error) {
      fault(TreeFault::Kind::Unreadable, shown, error.message());
      return;
    }
    listing_.files.push_back({joined(folders_[folder].name, *name), path, size});
  }

  // Whether the folder or one of the folders above it is `resolved`.
  bool holds(std::size_t folder, const fs::path& resolved) const {
    for (std::size_t at = folder; at != kNoParent; at = folders_[at].parent) {
      if (folders_[at].resolved == resolved) return true;
    }
    return false;
  }

  void fault(TreeFault::Kind kind, const std::string& shown, std::string reason) {
    listing_.faults.push_back({kind, shown, std::move(reason)});
  }

  const SkipTest& skip_;
  std::vector<Folder> folders_;
  TreeListing listing_;
};

}  // namespace

Expected<TreeListing> walk_tree(const fs::path& root, const SkipTest& skip) {
  return TreeWalk(skip).run(root);
}

}  // namespace drovanta
