/*
 * Answers page requests from brotli-compressed files held in memory. A request path is
 * percent-decoded and turned into a short list of candidate table paths; the first one found is
 * decompressed in full, and its content type is taken from the path that matched or from the plain
 * bytes. Nothing is cached, so each request decompresses its file again.
 */
#include "host/asset_table.h"

#include <brotli/decode.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "common/ascii_text.h"

namespace drovanta {
namespace {

std::string percent_decode(std::string_view text) {
  int length = 0;
  std::unique_ptr<char, decltype(&curl_free)> decoded(
      curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length), &curl_free);
  // Text that curl cannot decode is used as it came. On success the length curl reports is used,
  // so a decoded "%00" does not cut the string short.
  if (!decoded) return std::string(text);
  return std::string(decoded.get(), static_cast<std::size_t>(length));
}

std::string_view extension_of(std::string_view path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension, while
  // "/app.min.js" gives "js".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

}  // namespace

std::string content_type_for(std::string_view path, std::string_view body) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kByExtension{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"},
      {"json", "application/json"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"wasm", "application/wasm"},
      {"map", "application/json"},
  }};
  const std::string_view extension = extension_of(path);
  for (const auto& [known, type] : kByExtension) {
    if (equals_ignoring_case(extension, known)) return std::string(type);
  }
  // Not mapped by extension: look at the content itself.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kBySignature{{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF8", "image/gif"},
  }};
  for (const auto& [signature, type] : kBySignature) {
    // substr clamps to the body's length, so a body shorter than the signature simply compares
    // unequal.
    if (body.substr(0, signature.size()) == signature) return std::string(type);
  }
  return "application/octet-stream";
}

Expected<std::string> brotli_decompress(const unsigned char* data, std::size_t size,
                                        std::size_t plain_size) {
  std::string plain(plain_size, '\0');
  std::size_t decoded_size = plain_size;
  auto result =
      BrotliDecoderDecompress(size, data, &decoded_size, reinterpret_cast<uint8_t*>(plain.data()));
  // decoded_size goes in as the buffer's capacity and comes back as the bytes written. A shorter
  // result is refused too, since the rest of the string would still be the zero bytes it was
  // filled with.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != plain_size) {
    return fail("stored page file does not decompress");
  }
  return plain;
}

// Exact, case-sensitive match. The pointer leads into the array behind the span, so it stays valid
// as long as that array does, not just as long as this table.
const StoredAsset* AssetTable::find(std::string_view path) const {
  for (const auto& asset : assets_) {
    if (path == asset.path) return &asset;
  }
  return nullptr;
}

std::vector<std::string> AssetTable::paths() const {
  std::vector<std::string> result;
  for (const auto& asset : assets_) result.emplace_back(asset.path);
  return result;
}

Expected<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  std::string_view trimmed = request_path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string key = percent_decode(trimmed);
  if (key.empty()) {
    key = "index.html";
  } else if (key.front() == '/') {
    key.erase(0, 1);
  }
  const StoredAsset* found = nullptr;
  // Order decides the match: "/docs/" becomes the key "docs" and tries "/docs", "/docs.html",
  // "/docs/index.html" and finally "/index.html".
  for (const std::string& candidate :
       {"/" + key, "/" + key + ".html", "/" + key + "/index.html", std::string("/index.html")}) {
    if ((found = find(candidate)) != nullptr) break;
  }
  if (found == nullptr) return fail("the page has no entry document");
  auto body = brotli_decompress(found->data, found->size, found->plain_size);
  if (!body) return body.failure();
  // Uses the matched path, not the requested one, so "/docs" answered by "/docs.html" is typed as
  // HTML. This must come before the body is moved out below.
  std::string type = content_type_for(found->path, *body);
  return ServedAsset{found->path, std::move(type), std::move(*body)};
}

}  // namespace drovanta
