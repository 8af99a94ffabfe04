/*
 * Fetches the detached signature published beside a document and checks it against the document's
 * bytes. check_published_signature does the work: it downloads the text, then has
 * check_signature_text parse and verify it. check_manifest_signature wraps it with the manifest's
 * wording and logging. A signature that cannot be fetched is a failure like a wrong one, so
 * neither function succeeds without a verified signature.
 */
#include "published/manifest_signature_check.h"

#include <optional>

#include <fmt/format.h>

#include "common/utf8_text.h"
#include "net/attempts.h"
#include "platform/diag.h"

namespace drovanta {
namespace {

Expected<std::string> download_signature(HttpClient& client, const std::string& url,
                                         std::string_view refusing) {
  SmallBody body = fetch_small_body(client, url, kMaxSignatureBytes, kSingleAttempt);
  const std::string refusal = fmt::format("{}: its signature {}", refusing, url);
  if (body.refused_status) {
    return fail(fmt::format("{} is missing: the server answered {}", refusal,
                            status_text(*body.refused_status)));
  }
  if (body.too_large) {
    return fail(fmt::format("{} is malformed: it is larger than {} KiB", refusal,
                            kMaxSignatureBytes >> 10));
  }
  if (body.failure) {
    // A Request failure means no response came and is worded as a missing signature; other kinds
    // are reported as a failed read.
    if (body.failure->kind == HttpFailureKind::Request) {
      return fail(fmt::format("{} is missing: no response: {}", refusal, body.failure->message));
    }
    return fail(fmt::format("{} could not be read: {}", refusal, body.failure->message));
  }
  return std::move(body.bytes);
}

}  // namespace

Expected<void> check_manifest_signature(HttpClient& client, const std::string& manifest_url,
                                        std::string_view body, const PublicKey& key) {
  diag::out("Signature URL: " + manifest_url + ".minisig");
  auto signature =
      check_published_signature(client, manifest_url, body, key, "Refusing the manifest");
  if (!signature) return signature.failure();
  // The comment is text from the server, so control characters are taken out before it reaches the
  // log.
  diag::out(fmt::format("✓ Manifest signature verified: key {}, trusted comment: {}",
                        key_id_text(key.id), without_control_chars(signature->trusted_comment)));
  return {};
}

Expected<ManifestSignature> check_published_signature(HttpClient& client,
                                                      const std::string& document_url,
                                                      std::string_view body, const PublicKey& key,
                                                      std::string_view refusal) {
  const std::string url = document_url + ".minisig";
  auto text = download_signature(client, url, refusal);
  // Passed on as it is, since download_signature has already put `refusal` in front; messages from
  // check_signature_text still need it.
  if (!text) return text.failure();
  auto signature = check_signature_text(*text, url, key, body);
  if (!signature) return fail(fmt::format("{}: {}", refusal, signature.error()));
  return signature;
}

}  // namespace drovanta
