#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "digest/file_md5.h"

namespace drovanta {

// The download run's judgement of one entry's file, without printing or queueing anything.
struct FileVerdict {
  enum class Kind {
    Missing,     // nothing at the path (or its metadata cannot be read)
    Unreadable,  // something is there, but its content cannot be hashed (a folder, say)
    Valid,
    Mismatch,
  };
  Kind kind = Kind::Missing;
  std::string expected;  // Valid, Mismatch: the expected digest, trimmed and lower-cased
  std::string actual;    // Valid, Mismatch: the file's digest, the same way
  std::string error;     // Unreadable: the system's reason
};

// Judges the file at `path` against the digest expected of it (a manifest entry's): present,
// readable, and its MD5 equal to the expected one once both are trimmed of white space and
// lower-cased. on_read hears every piece
// hashed (see file_md5).
FileVerdict judge_file(std::string_view expected_md5, const std::filesystem::path& path,
                       const PieceListener& on_read = {});

// The same with the file's digest from elsewhere (as file_md5 gives it), asked for only when
// something is at the path.
FileVerdict judge_file_digest(std::string_view expected_md5, const std::filesystem::path& path,
                              const std::function<Expected<std::string>()>& digest_of_file);

}  // namespace drovanta
