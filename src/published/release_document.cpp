/*
 * Reads, checks and writes the JSON document that names the launcher's current version and its
 * executables, and hashes bytes as they arrive. parse_release_document stops at the first wrong
 * field, so a document it returns has a version that parse_version accepts and an entry for at
 * least one system. release_document_json makes no such checks on what it is given. Sha256 takes
 * its input through update and is closed by one finish_hex, whose result has the same form as the
 * digests parse_asset stores, so the two compare as plain strings.
 */
#include "published/release_document.h"

#include <sodium/utils.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/ascii_text.h"
#include "common/json.h"

namespace drovanta {
namespace {

constexpr std::size_t kMaxVersionParts = 4;
constexpr std::uint32_t kMaxVersionPart = 999999;
// No launcher executable comes near this; a larger size is a mistake in the document.
constexpr std::uint64_t kMaxExecutableBytes = std::uint64_t(1) << 30;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

Expected<std::uint32_t> parse_version_part(std::string_view part) {
  if (part.empty()) return fail("a part is empty");
  std::uint32_t value = 0;
  for (char c : part) {
    if (!is_digit(c)) return fail("only digits and dots are allowed");
    // Before this step value is at most 999999, so the result is at most 9999999 and cannot
    // overflow 32 bits. That holds because the bound is tested after every digit, not once at the
    // end. Leading zeros are accepted: "007" gives 7.
    value = value * 10 + std::uint32_t(c - '0');
    if (value > kMaxVersionPart) return fail(fmt::format("a part exceeds {}", kMaxVersionPart));
  }
  return value;
}

// http:// or https://, a host, and no blanks or control characters.
bool is_web_url(std::string_view url) {
  std::size_t host = 0;
  if (starts_with_ignoring_case(url, "https://")) {
    host = 8;
  } else if (starts_with_ignoring_case(url, "http://")) {
    host = 7;
  } else {
    return false;
  }
  if (host == url.size() || url[host] == '/') return false;
  // Where char is signed, bytes from 0x80 up are negative and would count as control characters;
  // the cast lets them pass.
  return std::none_of(url.begin(), url.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; });
}

Expected<std::string> web_url_field(const Json& value, const std::string& field) {
  if (!value.is_string()) return fail(fmt::format("`{}` must be a string", field));
  const auto& url = value.get_ref<const std::string&>();
  if (!is_web_url(url)) {
    return fail(fmt::format("`{}` must be an http:// or https:// URL with a host", field));
  }
  return url;
}

Expected<ReleaseAsset> parse_asset(const Json& value, const std::string& system) {
  if (!value.is_object()) return fail(fmt::format("`{}` must be an object", system));
  ReleaseAsset asset;
  const auto url = value.find("url");
  if (url == value.end()) return fail(fmt::format("`{}.url` is missing", system));
  auto checked_url = web_url_field(*url, system + ".url");
  if (!checked_url) return checked_url.failure();
  asset.url = std::move(*checked_url);

  const auto size = value.find("size");
  if (size == value.end()) return fail(fmt::format("`{}.size` is missing", system));
  // The type test comes first, so the value is read as a number only when it is one. Negative
  // numbers and fractions fail it, and so does 1.0, which JSON parsing stores as floating point.
  if (!size->is_number_unsigned() || size->get<std::uint64_t>() < 1 ||
      size->get<std::uint64_t>() > kMaxExecutableBytes) {
    return fail(fmt::format("`{}.size` must be a whole number of bytes from 1 to {}", system,
                            kMaxExecutableBytes));
  }
  asset.size = size->get<std::uint64_t>();

  const auto sha256 = value.find("sha256");
  if (sha256 == value.end()) return fail(fmt::format("`{}.sha256` is missing", system));
  // get_ptr gives null when the value is not a string, so one condition covers a wrong type, a
  // wrong length and a wrong character.
  const std::string* digest = sha256->get_ptr<const std::string*>();
  if (!digest || digest->size() != 64 ||
      !std::all_of(digest->begin(), digest->end(), is_hex_digit)) {
    return fail(fmt::format("`{}.sha256` must be 64 hexadecimal digits", system));
  }
  asset.sha256.reserve(64);
  // Upper-case digits are accepted but stored in lower case, the form finish_hex produces; without
  // this a matching file could compare as different.
  for (char c : *digest) asset.sha256 += ascii_lower(c);
  return asset;
}

// The system's entry when the document has one.
Expected<std::optional<ReleaseAsset>> optional_asset(const Json& document,
                                                     const std::string& system) {
  const auto entry = document.find(system);
  // A missing entry is a success with nothing in it, while a present but faulty one fails the
  // whole document, even when it is for the other system. An entry of null counts as present and
  // is refused as not being an object.
  if (entry == document.end()) return std::optional<ReleaseAsset>();
  auto asset = parse_asset(*entry, system);
  if (!asset) return asset.failure();
  return std::optional<ReleaseAsset>(std::move(*asset));
}

Json asset_json(const ReleaseAsset& asset) {
  Json object = Json::object();
  object["url"] = asset.url;
  object["size"] = asset.size;
  object["sha256"] = asset.sha256;
  return object;
}

}  // namespace

Expected<Version> parse_version(std::string_view text) {
  Version version;
  std::size_t start = 0;
  for (;;) {
    // find gives npos, the largest value, when no dot is left, and min turns that into the end of
    // the text. For "1.20" the parts are "1" (start 0, dot 1) and "20" (start 2, dot 4, the end).
    // For "1." the second part is empty and is refused.
    const std::size_t dot = std::min(text.find('.', start), text.size());
    // Tested before the next part is read, so "1.2.3.4.5" fails here on reaching the "5", after
    // four parts are stored.
    if (version.parts.size() == kMaxVersionParts) {
      return fail(fmt::format("the version has more than {} parts", kMaxVersionParts));
    }
    auto part = parse_version_part(text.substr(start, dot - start));
    if (!part) return fail(fmt::format("the version \"{}\" is not valid: {}", text, part.error()));
    version.parts.push_back(*part);
    if (dot == text.size()) return version;
    start = dot + 1;
  }
}

int compare_versions(const Version& a, const Version& b) {
  const std::size_t count = std::max(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < count; ++i) {
    // A part that one version lacks counts as 0: comparing "1.2" with "1.2.1" reaches 0 against 1
    // in the third place and gives -1.
    const std::uint32_t left = i < a.parts.size() ? a.parts[i] : 0;
    const std::uint32_t right = i < b.parts.size() ? b.parts[i] : 0;
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}

Expected<ReleaseDocument> parse_release_document(std::string_view text) {
  if (text.size() > kMaxReleaseDocumentBytes) {
    return fail(
        fmt::format("the release document is larger than {} KiB", kMaxReleaseDocumentBytes >> 10));
  }
  // With false as the third argument malformed text gives a discarded value instead of an
  // exception, which is why is_discarded is asked next.
  const Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded()) return fail("the release document is not valid JSON");
  if (!document.is_object()) return fail("the release document must be a JSON object");

  ReleaseDocument release;
  const auto version = document.find("version");
  if (version == document.end()) return fail("`version` is missing");
  if (!version->is_string()) return fail("`version` must be a string");
  release.version = version->get<std::string>();
  if (auto parsed = parse_version(release.version); !parsed) {
    return fail("`version`: " + parsed.error());
  }

  // A page given as "" is refused by is_web_url, so an empty `page` in the result means the
  // document had none; release_document_json relies on this when it leaves the field out.
  if (const auto page = document.find("page"); page != document.end()) {
    auto url = web_url_field(*page, "page");
    if (!url) return url.failure();
    release.page = std::move(*url);
  }
  auto windows = optional_asset(document, "windows");
  if (!windows) return windows.failure();
  release.windows = std::move(*windows);
  auto linux_asset = optional_asset(document, "linux");
  if (!linux_asset) return linux_asset.failure();
  release.linux = std::move(*linux_asset);
  if (!release.windows && !release.linux) {
    return fail("the release document names no system: `windows` or `linux` is needed");
  }
  return release;
}

std::string release_document_json(const ReleaseDocument& document) {
  Json object = Json::object();
  object["version"] = document.version;
  if (!document.page.empty()) object["page"] = document.page;
  if (document.windows) object["windows"] = asset_json(*document.windows);
  if (document.linux) object["linux"] = asset_json(*document.linux);
  // The replace handler writes invalid UTF-8 as U+FFFD; the default one would throw.
  return object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Sha256::Sha256() {
  crypto_hash_sha256_init(&state_);
}

// Can be called any number of times; how the stream is cut into pieces does not change the digest.
void Sha256::update(std::span<const std::byte> bytes) {
  crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
}

std::string Sha256::finish_hex() {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state_, digest.data());
  // sodium_bin2hex also writes a closing zero byte, so 32 digest bytes need 65 characters; the
  // returned string leaves that last one out.
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

}  // namespace drovanta
