/*
 * Lists the regular files under a folder, following links that stay inside it. TreeWalk keeps two
 * lists of waiting folders: those found directly are listed first, links to folders wait until
 * none of those is left, and a link that is followed may add to both. Folder records stay in one
 * vector, the root at 0, and refer to their parents by index, which stays valid while the vector
 * grows. Trouble below the root is gathered as faults beside the files; only the root can make the
 * walk fail.
 */
#include "manifest_tool/tree_walk.h"

#include <algorithm>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "manifest_tool/shown_name.h"
#include "manifest_tool/system_name.h"
#include "platform/file_links.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

// A folder met on the walk; `parent` indexes the folder that holds it (the root has none).
struct Folder {
  // The path by which the walk reached the folder, which may run through links; `resolved` is what
  // identifies it.
  fs::path path;
  fs::path resolved;
  std::string name;
  std::string shown;
  std::size_t parent;
};

constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

// The root's name is empty, so an entry directly in it is "a", not "/a", and one below that is
// "a/b".
std::string joined(const std::string& folder, const std::string& component) {
  return folder.empty() ? component : folder + "/" + component;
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
  TreeWalk(const SkipTest& skip, const LeaveOutTest& leave_out)
      : skip_(skip), leave_out_(leave_out) {}

  Expected<TreeListing> run(const fs::path& root) {
    auto resolved = resolved_path(root);
    if (!resolved) return resolved.failure();
    (void)enter({root, *resolved, "", "", kNoParent});
    for (;;) {
      while (!pending_.empty()) {
        const std::size_t index = pending_.back();
        pending_.pop_back();
        auto listed = list_folder(index);
        // For a folder below the root, list_folder has recorded the fault itself, so its failure
        // is dropped here and the walk goes on.
        if (!listed && index == 0) return listed.failure();
      }
      if (links_.empty()) break;
      follow_first_link();
    }
    // The listing is moved out of the object, so one TreeWalk serves for one run.
    return std::move(listing_);
  }

 private:
  // Queues a folder for listing, unless its resolved path is listed already.
  Expected<void> enter(Folder folder) {
    // The map keeps the name the folder was first listed under. A refusal carries that name as its
    // error text, which follow_first_link reports as the folder the link leads to.
    auto [at, added] = listed_.emplace(folder.resolved, folder.shown);
    if (!added) return fail(at->second);
    folders_.push_back(std::move(folder));
    pending_.push_back(folders_.size() - 1);
    return {};
  }

  // Links to folders wait until every folder reached without one is listed, then go in name
  // order, so the same tree always lists the same names.
  void follow_first_link() {
    auto first = std::min_element(links_.begin(), links_.end(),
                                  [](const Folder& a, const Folder& b) { return a.name < b.name; });
    Folder link = std::move(*first);
    links_.erase(first);
    // Copied first, because enter takes the link over even when it refuses it.
    const std::string shown = link.shown;
    if (auto entered = enter(std::move(link)); !entered) {
      listing_.links_not_followed.push_back({shown, entered.error()});
    }
  }

  // Lists one folder, queueing the folders it holds. A folder below the root that cannot be
  // listed is a fault.
  Expected<void> list_folder(std::size_t index) {
    std::error_code error;
    const fs::path folder_path = folders_[index].path;
    fs::directory_iterator entry(folder_path, error);
    // An error ends the loop just as the last entry does, so it is looked at again below; entries
    // visited before it stay in the listing.
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
      visit(index, entry->path());
    }
    if (!error) return {};
    if (index != 0) {
      fault(TreeFault::Kind::Unreadable, folders_[index].shown,
            fmt::format("the folder cannot be listed: {}", error.message()));
    }
    return fail(error.message());
  }

  // Sorts one entry into files, faults or waiting folders. The order of the tests matters: the
  // name comes first because the leave-out test needs it as UTF-8, and that test comes before the
  // link tests, so a broken or outward link that is left out raises no fault.
  void visit(std::size_t folder, const fs::path& path) {
    const fs::path component = path.filename();
    const std::string shown = joined(folders_[folder].shown, shown_system_name(component));
    auto component_name = utf8_system_name(component);
    if (!component_name) {
      fault(TreeFault::Kind::BadName, shown, "its name is not valid Unicode text");
      return;
    }
    const std::string name = joined(folders_[folder].name, *component_name);
    std::error_code error;
    // This follows links. An error is held back until the link tests have run, so a dangling link
    // is reported as BrokenLink and not as Unreadable; until then the entry counts as no folder.
    const fs::file_status status = fs::status(path, error);
    if (leave_out_ && leave_out_(name, !error && fs::is_directory(status))) return;
    auto link = is_link(path);
    if (!link) {
      fault(TreeFault::Kind::Unreadable, shown, link.error());
      return;
    }
    // The holding folder's path is resolved already, so an entry that is no link needs no further
    // resolving.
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
    if (error) {
      fault(TreeFault::Kind::Unreadable, shown, error.message());
      return;
    }
    if (fs::is_directory(status)) {
      Folder found{path, resolved, name, shown, folder};
      if (!*link) {
        (void)enter(std::move(found));
      } else if (holds(folder, resolved)) {
        // Example: "a/up" leading back to "a". enter would refuse it too, since "a" is listed
        // already, but it would then be reported as a second name and not as a loop.
        fault(TreeFault::Kind::LinkLoop, shown, "a link to a folder that holds the link");
      } else {
        links_.push_back(std::move(found));
      }
      return;
    }
    if (!fs::is_regular_file(status)) {
      fault(TreeFault::Kind::NotRegular, shown,
            fmt::format("not a regular file or a folder but {}", kind_of_special(status.type())));
      return;
    }
    // Tested on the resolved path, so a link to a skipped file is skipped as well. Files are not
    // compared with each other: one reached under two names is listed under both.
    if (skip_ && skip_(resolved)) return;
    const auto size = fs::file_size(path, error);
    if (error) {
      fault(TreeFault::Kind::Unreadable, shown, error.message());
      return;
    }
    listing_.files.push_back({name, path, size});
  }

  // Whether the folder or one of the folders above it is `resolved`.
  bool holds(std::size_t folder, const fs::path& resolved) const {
    // Climbs through the folders by which the entry was reached, so for a followed link the next
    // one up is the folder that holds the link. The root's kNoParent ends the climb.
    for (std::size_t at = folder; at != kNoParent; at = folders_[at].parent) {
      if (folders_[at].resolved == resolved) return true;
    }
    return false;
  }

  void fault(TreeFault::Kind kind, const std::string& shown, std::string reason) {
    listing_.faults.push_back({kind, shown, std::move(reason)});
  }

  // Held by reference, so both tests must outlive the walk.
  const SkipTest& skip_;
  const LeaveOutTest& leave_out_;
  std::vector<Folder> folders_;
  std::vector<std::size_t> pending_;
  std::vector<Folder> links_;               // links to folders, not yet followed
  std::map<fs::path, std::string> listed_;  // resolved path of each listed folder, its shown name
  TreeListing listing_;
};

}  // namespace

// Comparing whole parts keeps "/data/ab" out of "/data/a", which a comparison of the text's
// beginning would let in. A path equal to the root counts as inside.
bool is_inside(const fs::path& path, const fs::path& root) {
  auto at = path.begin();
  for (const auto& part : root) {
    if (at == path.end() || *at != part) return false;
    ++at;
  }
  return true;
}

Expected<void> check_is_folder(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // The type is asked before the error, because a missing path may set both and should get the
  // plain message.
  if (status.type() == fs::file_type::not_found) {
    return fail(fmt::format("{} does not exist", shown_path(path)));
  }
  if (error) return fail(fmt::format("{}: {}", shown_path(path), error.message()));
  if (!fs::is_directory(status)) return fail(fmt::format("{} is not a folder", shown_path(path)));
  return {};
}

Expected<TreeListing> walk_tree(const fs::path& root, const SkipTest& skip,
                                const LeaveOutTest& leave_out) {
  return TreeWalk(skip, leave_out).run(root);
}

}  // namespace drovanta
