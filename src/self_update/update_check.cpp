/*
 * Decides whether a newer launcher is on offer for a system. The release document and its
 * signature are fetched with size limits, the signature is checked over the fetched text, and only
 * then is that text parsed and its version compared with the running one. Failures of these steps
 * come back as errors, while a current launcher or a system without an entry gives an empty
 * result.
 */
#include "self_update/update_check.h"

#include <fmt/format.h>

#include "net/attempts.h"
#include "platform/diag.h"
#include "published/manifest_signature_check.h"

namespace drovanta {
namespace {

// A small document fetched whole, refused beyond `max_bytes`.
Expected<std::string> fetch_small(HttpClient& client, const std::string& url,
                                  std::size_t max_bytes) {
  SmallBody body = fetch_small_body(client, url, max_bytes, kSingleAttempt);
  // A refused status and an oversized body are tested before the general failure, so that the
  // message names the precise cause.
  if (body.refused_status) {
    return fail(fmt::format("{}: the server answered {}", url, status_text(*body.refused_status)));
  }
  // The shift turns bytes into KiB: 65536 is shown as 64.
  if (body.too_large) return fail(fmt::format("{}: larger than {} KiB", url, max_bytes >> 10));
  if (body.failure) return fail(fmt::format("{}: {}", url, body.failure->message));
  return std::move(body.bytes);
}

// Returns a reference into the document, which must therefore outlive it.
const std::optional<ReleaseAsset>& entry_for(const ReleaseDocument& document,
                                             std::string_view system) {
  // Static, so that the reference returned for an unknown system stays valid.
  static const std::optional<ReleaseAsset> none;
  if (system == "windows") return document.windows;
  if (system == "linux") return document.linux;
  return none;
}

}  // namespace

Expected<std::optional<OfferedUpdate>> check_for_update(HttpClient& client,
                                                        const UpdateSource& source,
                                                        std::string_view running_version,
                                                        std::string_view system) {
  auto text = fetch_small(client, source.release_url, kMaxReleaseDocumentBytes);
  if (!text) return fail("The release document could not be fetched: " + text.error());
  auto signature_text = fetch_small(client, source.release_url + ".minisig", kMaxSignatureBytes);
  if (!signature_text) return fail("Its signature could not be fetched: " + signature_text.error());

  // Nothing of the document is read before its signature holds.
  auto signature = parse_signature(*signature_text);
  if (!signature) return fail("Its signature is malformed: " + signature.error());
  // The check covers the same string that is parsed below, so what is read is exactly what was
  // signed.
  if (auto verified = verify_signature(*signature, source.key, *text); !verified) {
    return fail("Refusing the release document: " + verified.error());
  }
  auto document = parse_release_document(*text);
  if (!document) return fail("Refusing the release document: " + document.error());

  auto offered = parse_version(document->version);
  auto running = parse_version(running_version);
  if (!offered || !running) return fail("Refusing the release document: unreadable version");
  // An equal version compares as 0 and an older one below it, so a validly signed but older
  // document cannot take the launcher back.
  if (compare_versions(*offered, *running) <= 0) {
    diag::out(fmt::format("Launcher {} is current (release document: {})", running_version,
                          document->version));
    return std::optional<OfferedUpdate>{};
  }
  const auto& entry = entry_for(*document, system);
  if (!entry) {
    diag::out(fmt::format("Launcher {} is released, but not for {}", document->version, system));
    return std::optional<OfferedUpdate>{};
  }
  // The entry is copied, since it refers into the local document that ends with this function.
  return std::optional<OfferedUpdate>{OfferedUpdate{document->version, document->page, *entry}};
}

}  // namespace drovanta
