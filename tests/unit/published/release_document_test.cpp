/*
 * Checks the parsing and ordering of version numbers, the reading and writing of the release
 * document, and the SHA-256 digest. Small builders paste JSON fragments into a document that is
 * otherwise valid, so that a table row can spoil one field. Refusals are matched by the field that
 * the message names and not by its full wording. One digest constant serves both as the documents'
 * sample value and as the expected hash of "abc".
 */
#include "published/release_document.h"

#include <gtest/gtest.h>

#include <string>

// The release document the launcher trusts to update itself: versions, the reader's refusals,
// what the tool writes, and the SHA-256 the executables are checked with.
namespace drovanta {
namespace {

const std::string kDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The same digits in capitals; reading it has to give kDigest.
const std::string kUpperDigest = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

// A document with one Windows entry whose fields are the given JSON texts.
std::string with_windows(const std::string& url, const std::string& size,
                         const std::string& sha256) {
  // The arguments are raw JSON, so a string must bring its own quotes. That lets a row pass 1.5,
  // -5 or "10" in quotes as the size.
  return R"({"version": "0.2.0", "windows": {"url": )" + url + R"(, "size": )" + size +
         R"(, "sha256": )" + sha256 + "}}";
}

// The URL and the digest are valid here, which leaves the size as the one field that can be
// refused.
std::string windows_size(const std::string& size) {
  return with_windows(R"("https://files.example.org/l.exe")", size, '"' + kDigest + '"');
}

struct VersionCase {
  std::string label;
  std::string older;
  std::string newer;
  bool same;  // the two are the same version, not older and newer
};

class VersionOrder : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionOrder, ComparesNumberByNumber) {
  const auto& c = GetParam();
  auto a = parse_version(c.older);
  auto b = parse_version(c.newer);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  // Both orders are compared, so a result with the wrong sign in one direction is caught too.
  if (c.same) {
    EXPECT_EQ(compare_versions(*a, *b), 0);
    EXPECT_EQ(compare_versions(*b, *a), 0);
  } else {
    EXPECT_LT(compare_versions(*a, *b), 0);
    EXPECT_GT(compare_versions(*b, *a), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionOrder,
    ::testing::Values(VersionCase{"TenAfterNine", "0.9.3", "0.10.0", false},
                      VersionCase{"MissingPartsAreZero", "1.0", "1.0.0", true},
                      VersionCase{"OnePart", "1", "1.0.0.0", true},
                      VersionCase{"LongerIsNewerWhenNotZero", "1.0", "1.0.0.1", false},
                      VersionCase{"FirstPartDecides", "1.999999", "2.0", false},
                      VersionCase{"LeadingZerosAreNumbers", "1.02", "1.2", true},
                      VersionCase{"Largest", "999998", "999999.0.0.0", false}),
    [](const auto& test) { return test.param.label; });

struct BadVersion {
  std::string label;
  std::string text;
};

class RefusedVersion : public ::testing::TestWithParam<BadVersion> {};

TEST_P(RefusedVersion, IsRefused) {
  auto version = parse_version(GetParam().text);
  EXPECT_FALSE(version.ok());
}

// 1000000 is one above the largest part. 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, so
// it has to be refused before it can pass for version 1.1. Signs, blanks and suffixes are refused
// as well, not skipped.
INSTANTIATE_TEST_SUITE_P(
    Versions, RefusedVersion,
    ::testing::Values(BadVersion{"Empty", ""}, BadVersion{"EmptyPart", "1..2"},
                      BadVersion{"TrailingDot", "1.2."}, BadVersion{"LeadingDot", ".1"},
                      BadVersion{"Plus", "+1.2"}, BadVersion{"Minus", "1.-2"},
                      BadVersion{"Letters", "1.2.3-beta"}, BadVersion{"Prefix", "v1.2"},
                      BadVersion{"Blank", "1.2 "}, BadVersion{"FiveParts", "1.2.3.4.5"},
                      BadVersion{"PartTooLarge", "1000000"},
                      BadVersion{"Overflow", "1.4294967297"}),
    [](const auto& test) { return test.param.label; });

TEST(ReleaseDocument, ReadsEveryFieldAndLowerCasesTheDigest) {
  // The raw string is closed around each digest to insert the constant. The "signature" in the
  // Linux entry and the "notes" at the top are unknown keys that must not cause a refusal.
  const std::string text = R"({
    "version": "0.2.0",
    "page": "https://files.example.org/launcher/",
    "windows": {"url": "https://files.example.org/drovanta-launcher.exe", "size": 6164622,
                "sha256": ")" +
                           kUpperDigest +
                           R"("},
    "linux": {"url": "http://files.example.org/drovanta-launcher", "size": 1,
              "sha256": ")" +
                           kDigest +
                           R"(", "signature": "later"},
    "notes": "fields of later versions are skipped"
  })";
  auto document = parse_release_document(text);
  ASSERT_TRUE(document.ok()) << document.error();
  EXPECT_EQ(document->version, "0.2.0");
  EXPECT_EQ(document->page, "https://files.example.org/launcher/");
  // The entries are optional, so their presence is asserted before the arrows below read through
  // them.
  ASSERT_TRUE(document->windows);
  EXPECT_EQ(document->windows->url, "https://files.example.org/drovanta-launcher.exe");
  EXPECT_EQ(document->windows->size, 6164622u);
  EXPECT_EQ(document->windows->sha256, kDigest);
  ASSERT_TRUE(document->linux);
  EXPECT_EQ(document->linux->url, "http://files.example.org/drovanta-launcher");
  EXPECT_EQ(document->linux->size, 1u);
}

TEST(ReleaseDocument, WritesWhatItReadsBackInTheFieldOrder) {
  ReleaseDocument document;
  document.version = "1.10";
  // 1u << 30 is 1073741824, exactly 1 GiB and the largest size accepted; a row further down
  // refuses one byte more. The %20 must come through without being decoded or encoded again.
  document.linux = ReleaseAsset{"https://files.example.org/x%20y", 1u << 30, kDigest};
  const std::string json = release_document_json(document);
  // The page and the Windows entry were not set, so their keys are left out altogether instead of
  // being written empty.
  EXPECT_EQ(json,
            "{\n  \"version\": \"1.10\",\n  \"linux\": {\n    \"url\": "
            "\"https://files.example.org/x%20y\",\n    \"size\": 1073741824,\n    "
            "\"sha256\": \"" +
                kDigest + "\"\n  }\n}\n");
  auto read = parse_release_document(json);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->version, "1.10");
  EXPECT_TRUE(read->page.empty());
  EXPECT_FALSE(read->windows);
  ASSERT_TRUE(read->linux);
  EXPECT_EQ(read->linux->url, document.linux->url);
  EXPECT_EQ(read->linux->size, document.linux->size);
  EXPECT_EQ(read->linux->sha256, kDigest);
}

// One refused document. The third field is a part of the message, such as a field's name in
// backquotes, so the rest of the wording can change without breaking the row.
struct BadDocument {
  std::string label;
  std::string text;
  std::string named;  // what the message must name
};

class RefusedDocument : public ::testing::TestWithParam<BadDocument> {};

TEST_P(RefusedDocument, IsRefusedNamingTheField) {
  auto document = parse_release_document(GetParam().text);
  ASSERT_FALSE(document.ok());
  EXPECT_NE(document.error().find(GetParam().named), std::string::npos) << document.error();
}

// Holds the JSON quotes as part of the value, as with_windows needs; kSha below does the same.
const std::string kUrl = R"("https://files.example.org/l.exe")";
const std::string kSha = '"' + kDigest + '"';

// Some rows are wrong in two ways and so fix the order of the checks: NoVersion also has an empty
// Windows entry, and NoSize also has the digest "x", yet the version and the size must be named.
// TooLarge is padded with blanks, which JSON allows, so the size limit alone refuses it.
// DigestShort has 63 digits. DigestNotHex replaces the missing one with 'g', which makes the
// length right and leaves the letter as the fault.
INSTANTIATE_TEST_SUITE_P(
    Documents, RefusedDocument,
    ::testing::Values(
        BadDocument{"NotJson", "{\"version\": ", "JSON"}, BadDocument{"Array", "[]", "object"},
        BadDocument{"TooLarge", windows_size("1") + std::string(kMaxReleaseDocumentBytes, ' '),
                    "larger"},
        BadDocument{"NoVersion", R"({"windows": {}})", "`version`"},
        BadDocument{"VersionNumber", R"({"version": 2, "linux": {}})", "`version`"},
        BadDocument{"VersionLetters", R"({"version": "2.0rc1", "linux": {}})", "`version`"},
        BadDocument{"NoSystem", R"({"version": "2.0", "page": "https://a.example"})", "system"},
        BadDocument{"PageFtp", R"({"version": "2.0", "page": "ftp://a.example"})", "`page`"},
        BadDocument{"SystemNotObject", R"({"version": "2.0", "linux": "x"})", "`linux`"},
        BadDocument{"NoUrl", R"({"version": "2.0", "linux": {"size": 1}})", "`linux.url`"},
        BadDocument{"FileUrl", with_windows(R"("file:///l.exe")", "1", kSha), "`windows.url`"},
        BadDocument{"NoHost", with_windows(R"("https:///l.exe")", "1", kSha), "`windows.url`"},
        BadDocument{"BlankInUrl", with_windows(R"("https://a.example/l b")", "1", kSha),
                    "`windows.url`"},
        BadDocument{
            "NoSize",
            R"({"version": "2.0", "windows": {"url": "https://a.example/l", "sha256": "x"}})",
            "`windows.size`"},
        BadDocument{"SizeZero", windows_size("0"), "`windows.size`"},
        BadDocument{"SizeNegative", windows_size("-5"), "`windows.size`"},
        BadDocument{"SizeFraction", windows_size("1.5"), "`windows.size`"},
        BadDocument{"SizeText", windows_size("\"10\""), "`windows.size`"},
        BadDocument{"SizeOverOneGiB", windows_size("1073741825"), "`windows.size`"},
        BadDocument{"NoDigest",
                    R"({"version": "2.0", "windows": {"url": "https://a.example/l", "size": 1}})",
                    "`windows.sha256`"},
        BadDocument{"DigestShort", with_windows(kUrl, "1", '"' + kDigest.substr(1) + '"'),
                    "`windows.sha256`"},
        BadDocument{"DigestNotHex", with_windows(kUrl, "1", '"' + kDigest.substr(1) + "g\""),
                    "`windows.sha256`"}),
    [](const auto& test) { return test.param.label; });

std::string sha256_of(std::string_view text) {
  Sha256 hash;
  // Views the characters as bytes without copying them; an empty text gives an empty span, whose
  // digest is checked below.
  hash.update(std::as_bytes(std::span(text.data(), text.size())));
  return hash.finish_hex();
}

TEST(Sha256, MatchesKnownDigests) {
  EXPECT_EQ(sha256_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_of("abc"), kDigest);
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string text;
  for (int i = 0; i < 10'000; ++i) text += char('a' + i % 26);
  Sha256 pieces;
  std::size_t offset = 0;
  // The pieces grow as 1, 4, 13, 40, 121, 364, 1093 and 3280, 4916 bytes together, and the ninth
  // takes the remaining 5084. SHA-256 works on blocks of 64 bytes, so the pieces end inside a
  // block, cross into the next and span many blocks.
  for (std::size_t piece = 1; offset < text.size(); piece = piece * 3 + 1) {
    // Cuts the last piece to what is left: the next size would be 9841, which would read past the
    // end of the text.
    const std::size_t length = std::min(piece, text.size() - offset);
    pieces.update(std::as_bytes(std::span(text.data() + offset, length)));
    offset += length;
  }
  EXPECT_EQ(pieces.finish_hex(), sha256_of(text));
}

}  // namespace
}  // namespace drovanta
