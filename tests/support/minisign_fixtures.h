#pragma once

#include <string>
#include <vector>

#include "common/utf8_path.h"
#include "support/scratch_dir.h"
#include "test_paths.h"

// The files under tests/data/minisign/, made once with the real minisign (see its README):
// two key pairs, a manifest and its signatures.
namespace drovanta::testing {

// Key ids as minisign printed them in the public keys' comments.
inline constexpr const char* kFixtureKeyId = "3BFB38AC4A9A9632";
inline constexpr const char* kOtherFixtureKeyId = "B3567E7DAEB481FB";

inline std::string minisign_fixture(const std::string& name) {
  return read_file(path_from_utf8(std::string(DROVANTA_TEST_DATA_DIR) + "/minisign/" + name));
}

// The lines of a text split at "\n", without the line ends.
inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The base64 line of a public key file ("key.pub" or "other.pub").
inline std::string fixture_key_line(const std::string& name) {
  return text_lines(minisign_fixture(name)).at(1);
}

}  // namespace drovanta::testing
