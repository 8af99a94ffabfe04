#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace drovanta {

// One page file as compiled into the program: brotli-compressed bytes under an absolute path.
struct StoredAsset {
  const char* path;  // with a leading "/"
  const unsigned char* data;
  std::size_t size;
  std::size_t plain_size;
};

struct ServedAsset {
  std::string path;  // the table entry that answered
  std::string content_type;
  std::string body;  // decompressed
};

// Answers the page's requests from the stored files. Every path is answered: one that is not
// in the table gets the entry document.
class AssetTable {
 public:
  explicit AssetTable(std::span<const StoredAsset> assets) : assets_(assets) {}

  // Fails only when the table has no entry document or a stored file does not decompress.
  Expected<ServedAsset> serve(std::string_view request_path) const;
  std::vector<std::string> paths() const;
  const StoredAsset* find(std::string_view path) const;

 private:
  std::span<const StoredAsset> assets_;
};

// The content type for a path and its bytes: by extension, else by the leading bytes.
std::string content_type_for(std::string_view path, std::string_view body);

Expected<std::string> brotli_decompress(const unsigned char* data, std::size_t size,
                                        std::size_t plain_size);

// The table generated from the page build.
std::span<const StoredAsset> embedded_assets();

}  // namespace drovanta
