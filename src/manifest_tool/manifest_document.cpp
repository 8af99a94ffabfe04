/*
 * Turns a manifest into the text of its file and back. Loading goes in stages: the file is read
 * whole under a size limit, its bytes are decoded to text, and the text is parsed; a failure at
 * any stage is handed to the caller unchanged.
 */
#include "manifest_tool/manifest_document.h"

#include <memory>

#include <fmt/format.h>

#include "platform/file_io.h"
#include "published/fetch_manifest.h"
#include "published/text_decoding.h"

namespace drovanta {

Expected<std::string> read_bounded_file(const std::filesystem::path& path, std::size_t limit,
                                        std::string_view what) {
  auto file = RegularFile::open_for_reading(path);
  if (!file) return file.failure();
  std::string bytes;
  auto buffer = std::make_unique<char[]>(1 << 16);
  for (;;) {
    auto got = file->read(buffer.get(), 1 << 16);
    if (!got) return got.failure();
    if (*got == 0) return bytes;
    // `bytes` never grows past `limit`, so the subtraction cannot wrap. A file of exactly `limit`
    // bytes passes.
    if (*got > limit - bytes.size()) {
      // A limit of 3 << 20 is shown as "3 MiB", one of 512 << 10 as "512 KiB".
      const bool mebibytes = limit % (1 << 20) == 0;
      return fail(fmt::format("{} is larger than {} {}", what, limit >> (mebibytes ? 20 : 10),
                              mebibytes ? "MiB" : "KiB"));
    }
    bytes.append(buffer.get(), *got);
  }
}

std::string manifest_document(const Manifest& manifest) {
  // The names were checked to be UTF-8 and the rest is ASCII, so nothing is ever replaced.
  return manifest_to_json(manifest).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Expected<Manifest> load_manifest_file(const std::filesystem::path& path) {
  auto bytes = read_bounded_file(path, kMaxManifestBytes, "the manifest");
  if (!bytes) return bytes.failure();
  return manifest_from_bytes(*bytes);
}

Expected<Manifest> manifest_from_bytes(std::string_view bytes) {
  auto text = decode_body_text(bytes, "");
  if (!text) return text.failure();
  return read_manifest_text(*text);
}

}  // namespace drovanta
