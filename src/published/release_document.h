#pragma once

#include <sodium/crypto_hash_sha256.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

// The launcher's release document: which version is current and where its executables lie.
// The admin writes it with `drovanta-manifest release` and signs it with minisign; the launcher
// fetches it and its signature, and never runs a file that does not match it.
//
//   {
//     "version": "0.2.0",
//     "page": "https://files.example.org/launcher/",
//     "windows": {"url": "https://…/drovanta-launcher.exe", "size": 6164622, "sha256": "…"},
//     "linux": {"url": "https://…/drovanta-launcher", "size": 2958000, "sha256": "…"}
//   }
//
// "page" (a page where players can download the launcher by hand) and each system's entry are
// optional; at least one system is present. URLs are http or https.
namespace drovanta {

// A release document is a few hundred bytes; anything larger is not one.
inline constexpr std::size_t kMaxReleaseDocumentBytes = 64 * 1024;

// Dotted numbers, compared number by number ("0.10.0" is newer than "0.9.3"; "1.0" equals
// "1.0.0"). Each part is 0..999999; at most 4 parts.
struct Version {
  std::vector<std::uint32_t> parts;
};
Expected<Version> parse_version(std::string_view text);
// < 0, 0 or > 0 as `a` is older than, the same as or newer than `b`.
int compare_versions(const Version& a, const Version& b);

struct ReleaseAsset {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

struct ReleaseDocument {
  std::string version;  // as written; parse_version accepts it
  std::string page;     // empty when the document names none
  std::optional<ReleaseAsset> windows;
  std::optional<ReleaseAsset> linux;
};

// Reads a release document; the message names the first field that is wrong.
Expected<ReleaseDocument> parse_release_document(std::string_view text);
// The document as the tool writes it: the fields above in that order, two-space indent.
std::string release_document_json(const ReleaseDocument& document);

// SHA-256 of a stream of bytes (libsodium), for executables checked while they arrive.
class Sha256 {
 public:
  Sha256();
  void update(std::span<const std::byte> bytes);
  // 64 lower-case hex digits; the object is spent afterwards.
  std::string finish_hex();

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace drovanta
