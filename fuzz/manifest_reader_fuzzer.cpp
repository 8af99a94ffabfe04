// Feeds arbitrary bytes to the manifest reader, as raw text and as a decoded response body, and
// checks what an accepted manifest promises: normalisation and the name rule hold, a checked name
// stays inside the installation directory, and writing then reading gives the same manifest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "published/file_manifest.h"
#include "published/install_path.h"
#include "published/text_decoding.h"
#include "require.h"

namespace {

using namespace drovanta;

bool ends_with_position(const std::string& message) {
  auto at = message.rfind(" at line ");
  return at != std::string::npos && message.find(", column ", at) != std::string::npos;
}

void check_accepted(Manifest manifest) {
  require(read_manifest_json(manifest_to_json(manifest)).value() == manifest, "json round trip");
  auto reread = read_manifest_document(manifest_to_json(manifest).dump());
  require(reread.ok() && *reread == manifest, "text round trip");

  normalize_manifest(manifest);
  auto again = manifest;
  normalize_manifest(again);
  require(again == manifest, "normalisation is stable");
  for (const auto& entry : manifest) {
    if (!check_manifest_name(entry.name)) continue;
    std::filesystem::path base("/install");
    auto relative =
        install_path(base.string(), entry.name).lexically_normal().lexically_relative(base);
    require(relative.empty() || *relative.begin() != "..", "checked name stays inside");
  }
}

void read(std::string_view text) {
  auto manifest = read_manifest_document(text);
  if (manifest) {
    check_accepted(std::move(*manifest));
  } else {
    require(ends_with_position(manifest.error()), "fault position");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read(bytes);
  // The first byte picks the charset the decoder is told about.
  static const char* const kContentTypes[] = {"", "application/json; charset=ISO-8859-1",
                                              "text/plain; charset=UTF-16BE",
                                              "application/json; charset=shift_jis"};
  std::string_view content_type = size ? kContentTypes[data[0] % 4] : "";
  auto text = decode_body_text(bytes, content_type);
  require(text.ok(), "decoding never fails");
  read(*text);
  return 0;
}
