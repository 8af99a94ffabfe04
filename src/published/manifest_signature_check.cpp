#include "published/manifest_signature_check.h"

#include <optional>

#include <fmt/format.h>

#include "common/utf8_text.h"
#include "net/attempts.h"
#include "platform/diag.h"

namespace drovanta {
namespace {

Expected<std::string> download_signature(HttpClient& client, const std::string& url) {
  SmallBody body = fetch_small_body(client, url, kMaxSignatureBytes, kSingleAttempt);
  std::string refusal = "Refusing the manifest: its signature " + url;
  if (body.refused_status) {
    return fail(fmt::format("{} is missing: the server answered {}", refusal,
                            status_text(*body.refused_status)));
  }
  if (body.too_large) {
    return fail(fmt::format("{} is malformed: it is larger than {} KiB", refusal,
                            kMaxSignatureBytes >> 10));
  }
  if (body.failure) {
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
  const std::string url = manifest_url + ".minisig";
  diag::out("Signature URL: " + url);
  auto text = download_signature(client, url);
  if (!text) return text.failure();
  auto signature = check_signature_text(*text, url, key, body);
  if (!signature) return fail("Refusing the manifest: " + signature.error());
  diag::out(fmt::format("✓ Manifest signature verified: key {}, trusted comment: {}",
                        key_id_text(key.id), without_control_chars(signature->trusted_comment)));
  return {};
}

}  // namespace drovanta
