/*
 * Checks that a manifest is read by the same rules from text and from an already parsed JSON
 * value, and that it is written back in a fixed form. Entries come as objects or as arrays of four
 * values in the order name, url, md5, size. One faulty entry rejects the whole manifest. Faults in
 * text are located by line and column, faults in a parsed value by the index of the entry, so the
 * two readers have separate message tables.
 */
#include <gtest/gtest.h>

#include "published/file_manifest.h"

namespace drovanta {
namespace {

const FileManifest kEntry{"bin/game.dat", "http://files/game.dat",
                          "0123456789abcdef0123456789abcdef", 42};

// Makes accepted and refused results comparable as one string, so a document accepted by mistake
// shows up as "<accepted>" in the failure instead of reading an absent error.
std::string message_of(const Expected<Manifest>& manifest) {
  return manifest.ok() ? "<accepted>" : manifest.error();
}

TEST(ManifestDocument, AcceptsBothEntryFormsKeysInAnyOrderAndIgnoresOtherKeys) {
  struct Case {
    std::string text;
    Manifest expected;
  };
  // 18446744073709551615 is 2^64 - 1, the largest size that fits, and -0 counts as 0 rather than
  // as negative. Unknown keys are skipped whatever they hold, nested values included.
  const std::vector<Case> cases = {
      {"[]", {}},
      {" \n [ ] \n", {}},
      {R"([{"name":"bin/game.dat","url":"http://files/game.dat",
            "md5":"0123456789abcdef0123456789abcdef","size":42}])",
       {kEntry}},
      {R"([{"size":42,"md5":"0123456789abcdef0123456789abcdef","version":"1.2",
            "url":"http://files/game.dat","extra":{"deep":[1,{"x":null}]},"name":"bin/game.dat"}])",
       {kEntry}},
      {R"([["bin/game.dat","http://files/game.dat","0123456789abcdef0123456789abcdef",42]])",
       {kEntry}},
      {R"([["a","u","m",0],{"name":"b","url":"v","md5":"n","size":18446744073709551615}])",
       {{"a", "u", "m", 0}, {"b", "v", "n", 18446744073709551615ull}}},
      {R"([{"name":"a","url":"u","md5":"m","size":-0}])", {{"a", "u", "m", 0}}},
      // Equal names are neither merged nor rejected; order is kept.
      {R"([["x","u2","m",2],["x","u1","m",1]])", {{"x", "u2", "m", 2}, {"x", "u1", "m", 1}}},
      // A repeated unknown key is not a fault.
      {R"([{"v":1,"v":2,"name":"a","url":"u","md5":"m","size":1}])", {{"a", "u", "m", 1}}},
  };
  for (const auto& test : cases) {
    auto manifest = read_manifest_document(test.text);
    // The next line dereferences the result, so a refusal must end the test here and print its
    // reason.
    ASSERT_TRUE(manifest.ok()) << test.text << "\n" << manifest.error();
    EXPECT_EQ(*manifest, test.expected) << test.text;
  }
}

TEST(ManifestDocument, RejectsTheWholeManifestOnAnyFault) {
  struct Case {
    std::string text;
    // Just the beginning is compared, since the position follows at the end of the message.
    std::string message_start;
  };
  // A valid entry with its trailing comma, ready to stand before a faulty one. It shows that a
  // good first entry does not save the manifest, and "[" + good + "]" becomes the trailing-comma
  // fault.
  const std::string good = R"({"name":"a","url":"u","md5":"m","size":1},)";
  // Size is judged by how the number is written: 1.0 and 1e3 are refused although their values are
  // whole. 18446744073709551616 is 2^64, one more than fits. A repeated key is a fault here
  // because `url` is a known field.
  const std::vector<Case> cases = {
      {"{}", "expected an array of file entries, found an object"},
      {R"({"files":[]})", "expected an array of file entries, found an object"},
      {"null", "expected an array of file entries, found null"},
      {R"("[]")", "expected an array of file entries, found a string"},
      {"[" + good + "1]", "expected a file entry (an object or an array of 4 values), found an"},
      {"[" + good + "null]", "expected a file entry"},
      {R"([{"name":"a","url":"u","size":1}])", "missing field `md5`"},
      {R"([{}])", "missing field `name`"},
      {R"([{"name":"a","url":"u","md5":"m","size":1,"url":"v"}])", "duplicate field `url`"},
      {R"([{"name":null,"url":"u","md5":"m","size":1}])", "`name` must be a string, found null"},
      {R"([{"name":"a","url":7,"md5":"m","size":1}])", "`url` must be a string, found an integer"},
      {R"([{"name":"a","url":"u","md5":["m"],"size":1}])",
       "`md5` must be a string, found an array"},
      {R"([{"name":"a","url":"u","md5":"m","size":-1}])", "`size` must not be negative"},
      {R"([{"name":"a","url":"u","md5":"m","size":1.5}])", "`size` must be an integer without"},
      {R"([{"name":"a","url":"u","md5":"m","size":1e3}])", "`size` must be an integer without"},
      {R"([{"name":"a","url":"u","md5":"m","size":1.0}])", "`size` must be an integer without"},
      {R"([{"name":"a","url":"u","md5":"m","size":18446744073709551616}])",
       "`size` is out of range"},
      {R"([{"name":"a","url":"u","md5":"m","size":"12"}])",
       "`size` must be an unsigned integer, found a string"},
      {R"([{"name":"a","url":"u","md5":"m","size":null}])", "`size` must be an unsigned integer"},
      {R"([{"name":"a","url":"u","md5":"m","size":{}}])", "`size` must be an unsigned integer"},
      {R"([["a","u","m"]])", "an entry written as an array must hold exactly 4 values, found 3"},
      {R"([["a","u","m",1,"x"]])", "an entry written as an array must hold exactly 4 values"},
      {R"([["a","u",["m"],1]])", "`md5` must be a string, found an array"},
      {R"([["a","u","m",1.5]])", "`size` must be an integer without"},
      // Syntax faults come from the JSON reader itself.
      {"", "syntax error while parsing value"},
      {"[", "syntax error while parsing value"},
      {"[" + good + "]", "syntax error while parsing value"},
      {"[] []", "syntax error while parsing value"},
      {"[] // note", "syntax error while parsing value"},
      {"[\"a\xFF\"]", "syntax error while parsing value"},
  };
  for (const auto& test : cases) {
    auto manifest = read_manifest_document(test.text);
    ASSERT_FALSE(manifest.ok()) << test.text;
    EXPECT_TRUE(manifest.error().starts_with(test.message_start)) << test.text << "\n"
                                                                  << manifest.error();
    // Structural and syntax faults alike must carry a position.
    EXPECT_NE(manifest.error().find(" at line "), std::string::npos) << manifest.error();
  }
}

TEST(ManifestDocument, FaultDescriptionsEndWithTheirPosition) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The position is where the reader stood when it noticed the fault. A duplicate field points at
  // the closing quote of the second key: three spaces and the six characters of "name" in quotes
  // end at column 9. A missing field is known only at the closing brace, column 38. In the row
  // with 1.5 the number ends at column 20, so the report says 21.
  const std::vector<Case> cases = {
      {R"({"files": []})",
       "expected an array of file entries, found an object at line 1, column 1"},
      {"[\n  {\"name\": \"a\", \"url\": \"u\", \"md5\": \"m\", \"size\": 1,\n   \"name\": "
       "\"b\"}\n]",
       "duplicate field `name` at line 3, column 9"},
      {"[\n  {\"name\": \"a\", \"url\": \"u\", \"size\": 1}\n]",
       "missing field `md5` at line 2, column 38"},
      // A number is recognised once the character after it has been read.
      {"[[\"a\", \"u\", \"m\", 1.5]]",
       "`size` must be an integer without fraction or exponent at "
       "line 1, column 21"},
      {"[\n  1,",
       "expected a file entry (an object or an array of 4 values), found an integer at "
       "line 2, column 4"},
      {R"([["a","u","m",1],])",
       "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal at "
       "line 1, column 18"},
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or "
       "a literal at line 1, column 1"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(message_of(read_manifest_document(test.text)), test.message) << test.text;
  }
}

TEST(ManifestJson, ReadsAParsedValueByTheSameRules) {
  // The object form has its keys out of order plus an unknown one, and the array form has neither;
  // both must give the same entry.
  auto object_form = Json::parse(R"([{"size":42,"md5":"0123456789abcdef0123456789abcdef",
      "name":"bin/game.dat","url":"http://files/game.dat","version":3}])");
  auto array_form = Json::parse(
      R"([["bin/game.dat","http://files/game.dat","0123456789abcdef0123456789abcdef",42]])");
  for (const auto& value : {object_form, array_form}) {
    auto manifest = read_manifest_json(value);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(*manifest, Manifest{kEntry});
  }

  // This value is built in code instead of parsed, and its size comes from a plain int, which must
  // be accepted like a parsed number.
  Json built =
      Json::array({Json::object({{"name", " a "}, {"url", "u"}, {"md5", "m"}, {"size", 7}})});
  // Makes sure the size is stored as an integer, since a floating-point one would be refused.
  ASSERT_TRUE(built[0]["size"].is_number_integer());
  auto taken_as_it_comes = read_manifest_json(built);
  ASSERT_TRUE(taken_as_it_comes.ok()) << taken_as_it_comes.error();
  EXPECT_EQ(taken_as_it_comes->at(0), (FileManifest{" a ", "u", "m", 7}));  // not trimmed

  struct Case {
    Json value;
    std::string message;
  };
  // Indices count from 0, so "entry 1" is the second entry, reached after a good first one. A
  // fault of the outermost value has no index. The wording for 1.5 differs from the text reader's:
  // it names the type found instead of the fraction or exponent.
  const std::vector<Case> cases = {
      {Json::object(), "expected an array of file entries, found an object"},
      {Json(nullptr), "expected an array of file entries, found null"},
      {Json::parse(R"([["a","u","m",1],{"name":"a","url":"u","size":1}])"),
       "entry 1: missing field `md5`"},
      {Json::parse(R"([{"name":"a","url":"u","md5":"m","size":-1}])"),
       "entry 0: `size` must not be negative"},
      {Json::parse(R"([{"name":"a","url":"u","md5":"m","size":1.5}])"),
       "entry 0: `size` must be an unsigned 64-bit integer, found a floating-point number"},
      {Json::parse(R"([{"name":"a","url":"u","md5":"m","size":"1"}])"),
       "entry 0: `size` must be an unsigned integer, found a string"},
      {Json::parse(R"([["a","u","m"]])"),
       "entry 0: an entry written as an array must hold exactly 4 values, found 3"},
      {Json::parse(R"([true])"),
       "entry 0: expected a file entry (an object or an array of 4 values), found a boolean"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(message_of(read_manifest_json(test.value)), test.message) << test.value.dump();
  }
}

TEST(ManifestJson, WritesKeysInOrderWithAnIntegerSize) {
  // Covers the largest size and zero, a backslash in a name, and an upper-case digest, which must
  // be written as it is.
  Manifest manifest{{"a\\b.dat", "http://x/a", "ABC", 18446744073709551615ull}, {"c", "u", "m", 0}};
  auto json = manifest_to_json(manifest);
  // Comparing the dumped text pins the key order name, url, md5, size, which comparing JSON values
  // might not show. The backslash in the name appears doubled because JSON escapes it.
  EXPECT_EQ(json.dump(),
            R"([{"name":"a\\b.dat","url":"http://x/a","md5":"ABC","size":18446744073709551615},)"
            R"({"name":"c","url":"u","md5":"m","size":0}])");
  EXPECT_EQ(manifest_to_json({}).dump(), "[]");

  // The written form must read back to an equal manifest, so the largest size has to survive
  // without passing through a floating-point number.
  auto read_back = read_manifest_json(json);
  ASSERT_TRUE(read_back.ok()) << read_back.error();
  EXPECT_EQ(*read_back, manifest);
}

}  // namespace
}  // namespace drovanta
