// Feeds arbitrary bytes to the minisign readers and checks what an accepted signature promises:
// written out again it reads back the same, and it is refused for a key other than the one it
// names. The printable form of any text is valid UTF-8 without control characters.
#include <sodium.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8_text.h"
#include "published/manifest_signature.h"
#include "require.h"

namespace {

using namespace drovanta;

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

template <class Bytes>
std::string as_text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string written(const ManifestSignature& signature) {
  std::string line2 = signature.algorithm == SignatureAlgorithm::Plain ? "Ed" : "ED";
  line2 += as_text(signature.key_id) + as_text(signature.signature);
  // CRLF keeps a comment that ends in CR as it was.
  return "untrusted comment: again\r\n" + base64(line2) +
         "\r\ntrusted comment: " + signature.trusted_comment + "\r\n" +
         base64(as_text(signature.comment_signature)) + "\r\n";
}

void check_printable(std::string_view text) {
  std::string printable = without_control_chars(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(printable.data());
  int32_t length = static_cast<int32_t>(printable.size());
  for (int32_t index = 0; index < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, index, length, c);
    require(c >= 0, "printable text is valid UTF-8");
    require(u_charType(c) != U_CONTROL_CHAR, "printable text has no control character");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_printable(text);

  auto key = parse_public_key(text);
  require(key.ok() || !key.error().empty(), "a refused key says why");

  auto signature = parse_signature(text);
  if (!signature) {
    require(!signature.error().empty(), "a refused signature says why");
    return 0;
  }
  require(signature->trusted_comment.find('\n') == std::string::npos, "one comment line");
  auto again = parse_signature(written(*signature));
  require(again.ok(), "written signature reads back");
  require(again->algorithm == signature->algorithm && again->key_id == signature->key_id &&
              again->signature == signature->signature &&
              again->trusted_comment == signature->trusted_comment &&
              again->comment_signature == signature->comment_signature,
          "written signature reads back the same");

  PublicKey other;
  other.id = signature->key_id;
  other.id[0] ^= 1;
  auto verified = verify_signature(*signature, other, text);
  require(!verified.ok() && verified.error().starts_with("it is signed by key "),
          "another key id is refused");
  check_printable(signature->trusted_comment);
  return 0;
}
