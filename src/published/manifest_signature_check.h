#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "net/http_client.h"
#include "published/manifest_signature.h"

namespace drovanta {

// A .minisig file is a few hundred bytes; minisign itself allows a trusted comment of 8 KiB.
inline constexpr std::size_t kMaxSignatureBytes = 64 * 1024;

// Fetches the manifest's signature from its URL plus ".minisig" and checks that `key` signed
// `body`, the manifest's bytes as received. Logs the signature's URL and, when it holds, the key
// id and the trusted comment. Fails with "Refusing the manifest: …" naming what is wrong.
Expected<void> check_manifest_signature(HttpClient& client, const std::string& manifest_url,
                                        std::string_view body, const PublicKey& key);

// The same check for any document the server publishes with a .minisig beside it, logging
// nothing: fetches `document_url` plus ".minisig" and checks that `key` signed `body`. Fails
// with "{refusal}: …" naming what is wrong ("Refusing the mirror list").
Expected<ManifestSignature> check_published_signature(HttpClient& client,
                                                      const std::string& document_url,
                                                      std::string_view body, const PublicKey& key,
                                                      std::string_view refusal);

}  // namespace drovanta
