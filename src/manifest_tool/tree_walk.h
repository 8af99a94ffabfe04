#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/expected.h"

namespace drovanta {

// A regular file found under the walked folder.
struct TreeFile {
  std::string name;            // relative to the folder, UTF-8, '/' between components
  std::filesystem::path path;  // where to read it
  std::uint64_t size = 0;      // when it was listed
};

// Something under the folder that is not listed, and why.
struct TreeFault {
  enum class Kind {
    BadName,      // the name is not valid Unicode text; a folder is not entered
    LinkOutside,  // a link whose target lies outside the folder; not followed
    LinkLoop,     // a link to a folder that holds the link; not followed
    BrokenLink,   // a link that leads nowhere
    NotRegular,   // a named pipe, a socket, a device
    Unreadable,   // its metadata or a folder's listing cannot be read
  };
  Kind kind;
  std::string shown;  // the relative name, ready to print (see shown_name)
  std::string reason;
};

// A link to a folder that is listed already under another name: not followed, so that every
// folder is listed once, however many links lead to it.
struct LinkNotFollowed {
  std::string shown;         // the link
  std::string listed_shown;  // the folder it leads to, as listed
};

struct TreeListing {
  std::vector<TreeFile> files;
  std::vector<TreeFault> faults;
  std::vector<LinkNotFollowed> links_not_followed;  // in name order
};

// Says, from a file's path with every link resolved, that it is not to be listed.
using SkipTest = std::function<bool(const std::filesystem::path& resolved)>;

// Says, from an entry's relative name (UTF-8, '/' between parts) and whether it is a folder, that
// it is left out; a folder left out is not entered.
using LeaveOutTest = std::function<bool(const std::string& name, bool folder)>;

// Whether `path` is `root` or lies below it, compared part by part (both resolved).
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& root);

// Succeeds when the path (links followed) is a folder; fails with "PATH does not exist",
// "PATH is not a folder" or the system's reason why it cannot be examined.
Expected<void> check_is_folder(const std::filesystem::path& path);

// Lists every regular file under `root`, following links that stay inside it. Each folder is
// listed once by its resolved path: the folders themselves first, then the links to folders in
// name order, a link to a folder listed already not followed. Fails only when the root itself
// cannot be resolved or listed; anything below it that cannot be listed is a fault, and the walk
// goes on.
Expected<TreeListing> walk_tree(const std::filesystem::path& root, const SkipTest& skip = {},
                                const LeaveOutTest& leave_out = {});

}  // namespace drovanta
