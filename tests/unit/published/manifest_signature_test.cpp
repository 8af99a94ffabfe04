/*
 * Checks how a minisign public key line is parsed, and how a four-line signature file is parsed
 * and then verified against a manifest. The tests start from fixture files, damage a line or some
 * decoded bytes through with_line and with_bytes, and compare the exact error text. Parsing and
 * verifying are separate steps: parse_signature works on the text alone, and verify_signature then
 * takes its result, a key from fixture_key and the manifest's bytes. A row meant to fail in the
 * second step must therefore still pass the first.
 */
#include "published/manifest_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <vector>

#include "support/minisign_fixtures.h"

// Reading and checking minisign signatures over the fixtures the real minisign made.
namespace drovanta {
namespace {

using testing::fixture_key_line;
using testing::kFixtureKeyId;
using testing::kOtherFixtureKeyId;
using testing::minisign_fixture;
using testing::text_lines;

const std::string kSignature = "required-files.json.minisig";
const std::string kLegacySignature = "required-files.json.legacy.minisig";

// Puts a line end after the last line too, so four lines give a complete file. Leaving out,
// repeating or swapping entries of the vector is how the tests build files with a wrong line count
// or order.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

std::vector<unsigned char> from_base64(const std::string& text) {
  // As long as the text, which is more than enough because 4 base64 characters give at most 3
  // bytes: 56 characters fill 42 bytes, and the resize below cuts off the rest.
  std::vector<unsigned char> bytes(text.size());
  std::size_t length = 0;
  // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. With no
  // characters to ignore and no end pointer, sodium refuses text that it cannot decode to its end.
  EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr,
                              &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  bytes.resize(length);
  return bytes;
}

std::string to_base64(const std::vector<unsigned char>& bytes) {
  // The macro's length includes the closing NUL: 42 bytes need 56 characters and so a buffer of
  // 57.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

// The fixture with one of its four lines replaced (index 0 to 3).
std::string with_line(const std::string& fixture, std::size_t index,
                      const std::function<std::string(const std::string&)>& change) {
  auto lines = text_lines(minisign_fixture(fixture));
  lines.at(index) = change(lines.at(index));
  return join_lines(lines);
}

// The fixture with the decoded bytes of line 2 or 4 changed.
std::string with_bytes(const std::string& fixture, std::size_t index,
                       const std::function<void(std::vector<unsigned char>&)>& change) {
  // The change gets the bytes by reference and may also resize them. The result is encoded afresh
  // and so is valid base64, which means a refusal comes from the length or content of the bytes
  // and not from the encoding.
  return with_line(fixture, index, [&](const std::string& line) {
    auto bytes = from_base64(line);
    change(bytes);
    return to_base64(bytes);
  });
}

PublicKey fixture_key(const std::string& name = "key.pub") {
  auto key = parse_public_key(fixture_key_line(name));
  EXPECT_TRUE(key.ok()) << key.error();
  // After a failed parse a default key is returned so that the caller can go on; the EXPECT above
  // has already marked the test as failed.
  return key.ok() ? *key : PublicKey{};
}

TEST(PublicKeyLine, ReadsMinisignsKeyAndItsId) {
  for (auto [file, id] : {std::pair{"key.pub", kFixtureKeyId}, {"other.pub", kOtherFixtureKeyId}}) {
    auto key = parse_public_key(fixture_key_line(file));
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key_id_text(key->id), id) << file;
  }
}

// minisign drops the leading zeros of an id; the launcher's log must name the same key.
TEST(PublicKeyLine, IdTextDropsLeadingZerosAsMinisignDoes) {
  // An id is stored with its lowest byte first and printed from the last byte back. A4 7D 9B 08 A2
  // F2 52 00 reads as 00 52 F2 A2 08 9B 7D A4 and prints as 52F2A2089B7DA4: the zero inside 08
  // stays, as only leading ones go. An id of zeros still prints one "0".
  const std::pair<KeyId, std::string> cases[] = {
      {{0xA4, 0x7D, 0x9B, 0x08, 0xA2, 0xF2, 0x52, 0x00}, "52F2A2089B7DA4"},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "1"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "0"},
      {{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0xF1}, "F123456789ABCDEF"},
  };
  for (const auto& [id, text] : cases) EXPECT_EQ(key_id_text(id), text);
}

TEST(PublicKeyLine, RefusesWhatIsNoMinisignKey) {
  const std::string line = fixture_key_line("key.pub");
  auto key_bytes = from_base64(line);
  // 'D' as the second byte turns "Ed" into "ED", which marks a pre-hashed signature and not a key.
  auto other_algorithm = key_bytes;
  other_algorithm[1] = 'D';
  // An unprintable byte makes the message show the algorithm in hex: 0x01 followed by 'd', which
  // is 0x64, gives 0x0164.
  auto binary_algorithm = key_bytes;
  binary_algorithm[0] = 0x01;
  struct Case {
    std::string label;
    std::string line;
    std::string message;
  };
  // A key line holds 2 bytes of algorithm, 8 of id and 32 of key: 42 bytes, or 56 characters.
  // Cutting it at 52 keeps 13 whole groups of 4, so it still decodes, to 39 bytes, and the length
  // check has to refuse it. The 43 bytes of 'E' have a wrong algorithm as well, so that row also
  // fixes that the length is checked first.
  const std::vector<Case> cases = {
      {"empty", "", "the public key holds 0 bytes instead of 42"},
      {"cut short", line.substr(0, 52), "the public key holds 39 bytes instead of 42"},
      {"too long", to_base64(std::vector<unsigned char>(43, 'E')),
       "the public key holds 43 bytes instead of 42"},
      {"not base64", "RW!" + line.substr(3), "the public key is not valid base64"},
      {"blank around it", " " + line, "the public key is not valid base64"},
      {"the whole file", minisign_fixture("key.pub"), "the public key is not valid base64"},
      {"a signature's algorithm", to_base64(other_algorithm),
       "the public key's algorithm is \"ED\", not minisign's Ed25519 (\"Ed\")"},
      {"bytes for an algorithm", to_base64(binary_algorithm),
       "the public key's algorithm is 0x0164, not minisign's Ed25519 (\"Ed\")"},
  };
  for (const auto& c : cases) {
    auto key = parse_public_key(c.line);
    ASSERT_FALSE(key.ok()) << c.label;
    EXPECT_EQ(key.error(), c.message) << c.label;
  }
}

TEST(ManifestSignature, AcceptsWhatMinisignSigned) {
  const std::string manifest = minisign_fixture("required-files.json");
  struct Case {
    std::string label;
    std::string text;
    std::string key;
    SignatureAlgorithm algorithm;
    std::string comment;
  };
  // A legacy signature covers the manifest itself and a pre-hashed one its BLAKE2b hash, so each
  // row names the algorithm to recognise. The comment with control characters is expected byte for
  // byte, escapes and invalid UTF-8 included, so code that prints it cannot count on printable
  // text.
  const std::vector<Case> cases = {
      {"pre-hashed (minisign's default)", minisign_fixture(kSignature), "key.pub",
       SignatureAlgorithm::Prehashed, "release 42: required-files.json"},
      {"legacy", minisign_fixture(kLegacySignature), "key.pub", SignatureAlgorithm::Plain,
       "legacy release 42"},
      {"the other key with its own key", minisign_fixture("required-files.json.other.minisig"),
       "other.pub", SignatureAlgorithm::Prehashed, "release 42 by the other key"},
      {"control characters in the comment",
       minisign_fixture("required-files.json.controls.minisig"), "key.pub",
       SignatureAlgorithm::Prehashed, "release \x1b[31m43\x1b[0m\x7f caf\xc3\xa9 \xff"},
      {"CRLF line ends",
       [] {
         std::string text;
         // The CR has to go with the line end. Left in the trusted comment, it would break the
         // comparison below and also the comment signature, which covers the comment's bytes.
         for (const auto& line : text_lines(minisign_fixture(kSignature))) text += line + "\r\n";
         return text;
       }(),
       "key.pub", SignatureAlgorithm::Prehashed, "release 42: required-files.json"},
      {"no final line end",
       [] {
         std::string text = minisign_fixture(kLegacySignature);
         text.pop_back();
         return text;
       }(),
       "key.pub", SignatureAlgorithm::Plain, "legacy release 42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto signature = parse_signature(c.text);
    ASSERT_TRUE(signature.ok()) << signature.error();
    EXPECT_EQ(signature->algorithm, c.algorithm);
    EXPECT_EQ(signature->trusted_comment, c.comment);
    auto verified = verify_signature(*signature, fixture_key(c.key), manifest);
    EXPECT_TRUE(verified.ok()) << verified.error();
  }
}

TEST(ManifestSignature, RefusesMalformedFiles) {
  const std::string good = minisign_fixture(kSignature);
  const auto lines = text_lines(good);
  struct Case {
    std::string label;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty", "", "it has only 0 of its 4 lines"},
      {"no comment signature", join_lines({lines[0], lines[1], lines[2]}),
       "it has only 3 of its 4 lines"},
      {"no trusted comment", join_lines({lines[0], lines[1], lines[3]}),
       "it has only 3 of its 4 lines"},
      {"text after the last line", good + "untrusted comment: again\n", "it has text after line 4"},
      {"no untrusted comment", join_lines({lines[1], lines[1], lines[2], lines[3]}),
       "line 1 does not begin with \"untrusted comment: \""},
      {"trusted comment out of place", join_lines({lines[0], lines[1], lines[0], lines[3]}),
       "line 3 does not begin with \"trusted comment: \""},
      {"signature not base64", with_line(kSignature, 1, [](auto line) { return line + "!"; }),
       "line 2 is not valid base64"},
      {"signature without padding",
       with_line(kSignature, 1, [](auto line) { return line.substr(0, line.size() - 1); }),
       "line 2 is not valid base64"},
      {"signature too short", with_bytes(kSignature, 1, [](auto& bytes) { bytes.pop_back(); }),
       "line 2 holds 73 bytes instead of 74"},
      {"signature too long", with_bytes(kSignature, 1, [](auto& bytes) { bytes.push_back(0); }),
       "line 2 holds 75 bytes instead of 74"},
      {"unknown algorithm", with_bytes(kSignature, 1, [](auto& bytes) { bytes[1] = 'x'; }),
       "unknown signature algorithm \"Ex\""},
      {"comment signature not base64",
       with_line(kSignature, 3,
                 [](auto line) {
                   // '*' is outside the base64 alphabet. The length and the other characters stay,
                   // so this one alone causes the refusal.
                   std::string changed = "*";
                   changed += line.substr(1);
                   return changed;
                 }),
       "line 4 is not valid base64"},
      {"comment signature too short",
       with_bytes(kSignature, 3, [](auto& bytes) { bytes.resize(32); }),
       "line 4 holds 32 bytes instead of 64"},
  };
  for (const auto& c : cases) {
    auto signature = parse_signature(c.text);
    ASSERT_FALSE(signature.ok()) << c.label;
    EXPECT_EQ(signature.error(), c.message) << c.label;
  }
}

TEST(ManifestSignature, RefusesWhatTheKeyDidNotSign) {
  const std::string manifest = minisign_fixture("required-files.json");
  std::string changed = manifest;
  // Turns 1048576 into 2048576, so the length stays and one digit differs. The fixture must
  // contain that number: otherwise find returns npos and the write lands outside the string.
  changed[changed.find("1048576")] = '2';
  const std::string mismatch =
      std::string("its signature by key ") + kFixtureKeyId + " does not match its content";
  const std::string comment = std::string("the trusted comment of its signature by key ") +
                              kFixtureKeyId + " does not verify (it was altered)";
  struct Case {
    std::string label;
    std::string signature;
    std::string message;
    std::string manifest;
  };
  const std::vector<Case> cases = {
      {"another key", minisign_fixture("required-files.json.other.minisig"),
       std::string("it is signed by key ") + kOtherFixtureKeyId +
           ", but this launcher trusts key " + kFixtureKeyId,
       manifest},
      {"one byte changed, pre-hashed", minisign_fixture(kSignature), mismatch, changed},
      {"one byte changed, legacy", minisign_fixture(kLegacySignature), mismatch, changed},
      {"one byte added", minisign_fixture(kSignature), mismatch, manifest + " "},
      {"signature bit flipped", with_bytes(kSignature, 1, [](auto& bytes) { bytes[40] ^= 1; }),
       mismatch, manifest},
      {"legacy signature taken as pre-hashed",
       with_bytes(kLegacySignature, 1, [](auto& bytes) { bytes[1] = 'D'; }), mismatch, manifest},
      {"pre-hashed signature taken as legacy",
       with_bytes(kSignature, 1, [](auto& bytes) { bytes[1] = 'd'; }), mismatch, manifest},
      {"trusted comment altered",
       with_line(kSignature, 2, [](auto) { return "trusted comment: release 43"; }), comment,
       manifest},
      {"trusted comment of another signature",
       with_line(kSignature, 2, [](auto) { return "trusted comment: legacy release 42"; }), comment,
       manifest},
      {"comment signature bit flipped",
       with_bytes(kSignature, 3, [](auto& bytes) { bytes[0] ^= 0x80; }), comment, manifest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto signature = parse_signature(c.signature);
    // The altered file must still parse, which shows that the refusal below comes from
    // verify_signature.
    ASSERT_TRUE(signature.ok()) << signature.error();
    auto verified = verify_signature(*signature, fixture_key(), c.manifest);
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error(), c.message);
  }
}

}  // namespace
}  // namespace drovanta
