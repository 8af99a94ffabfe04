#include "net/range_body.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace drovanta {
namespace {

constexpr std::uint64_t kFileSize = 1000;

HttpHead head(long status, std::string content_type = "application/octet-stream",
              std::optional<ContentRange> range = std::nullopt) {
  HttpHead h;
  h.status = status;
  h.content_type = std::move(content_type);
  h.content_range = range;
  return h;
}

HttpHead multipart_head(const std::string& boundary = "THIS_BOUNDARY") {
  return head(206, "multipart/byteranges; boundary=" + boundary);
}

std::string part(std::uint64_t first, const std::string& bytes, std::uint64_t size = kFileSize,
                 const std::string& boundary = "THIS_BOUNDARY") {
  return "\r\n--" + boundary +
         "\r\nContent-Type: application/octet-stream\r\ncontent-range: bytes " +
         std::to_string(first) + "-" + std::to_string(first + bytes.size() - 1) + "/" +
         std::to_string(size) + "\r\n\r\n" + bytes;
}

std::string closing(const std::string& boundary = "THIS_BOUNDARY") {
  return "\r\n--" + boundary + "--\r\n";
}

// Feeds the body in pieces of `piece` bytes and gathers what is placed, by offset.
struct Fed {
  Expected<void> result;
  std::map<std::uint64_t, std::string> placed;
  bool complete = false;
};

Fed feed(const HttpHead& h, const std::string& body, std::size_t piece) {
  Fed fed;
  auto reader = RangeBody::from_head(h, kFileSize);
  if (!reader) {
    fed.result = reader.failure();
    return fed;
  }
  auto out = [&](std::uint64_t offset, std::string_view bytes) -> HttpStep {
    // Neighbouring pieces of one part are joined, so the result does not depend on `piece`.
    for (auto& [at, text] : fed.placed) {
      if (at + text.size() == offset) {
        text += bytes;
        return {};
      }
    }
    fed.placed[offset] = std::string(bytes);
    return {};
  };
  for (std::size_t at = 0; at < body.size() && fed.result; at += piece) {
    fed.result = reader->add(std::string_view(body).substr(at, piece), out);
  }
  fed.complete = reader->complete();
  return fed;
}

TEST(RangeBody, PartsArePlacedAtTheirOffsetsHoweverTheBodyIsCut) {
  const std::string first(300, 'a');
  const std::string second = "\r\n--THIS_BOUNDARY looks like a delimiter but is data";
  const std::string body = "preamble" + part(10, first) + part(500, second) + closing();
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, body.size()}) {
    SCOPED_TRACE(piece);
    Fed fed = feed(multipart_head(), body, piece);
    ASSERT_TRUE(fed.result.ok()) << fed.result.error();
    EXPECT_EQ(fed.placed, (std::map<std::uint64_t, std::string>{{10, first}, {500, second}}));
    EXPECT_TRUE(fed.complete);
  }
}

TEST(RangeBody, OneRangeAndTheWholeFileArePlacedToo) {
  const std::string bytes(100, 'b');
  Fed single = feed(head(206, "text/plain", ContentRange{200, 299, kFileSize}), bytes, 33);
  ASSERT_TRUE(single.result.ok());
  EXPECT_EQ(single.placed, (std::map<std::uint64_t, std::string>{{200, bytes}}));
  EXPECT_TRUE(single.complete);

  const std::string whole(kFileSize, 'w');
  Fed all = feed(head(200), whole, 64);
  ASSERT_TRUE(all.result.ok());
  EXPECT_EQ(all.placed, (std::map<std::uint64_t, std::string>{{0, whole}}));
  EXPECT_TRUE(all.complete);
}

TEST(RangeBody, WhatDoesNotDescribeTheFileIsRefused) {
  struct Case {
    std::string label;
    HttpHead h;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"another status", head(416), ""},
      {"206 without a range", head(206), "x"},
      {"a range beyond the file", head(206, "", ContentRange{900, 1000, std::nullopt}), ""},
      {"a range of another file size", head(206, "", ContentRange{0, 9, 2000}), ""},
      {"a single range with more bytes", head(206, "", ContentRange{0, 9, kFileSize}),
       std::string(11, 'x')},
      {"a part of another file size", multipart_head(), part(0, "abc", 2000) + closing()},
      {"a part without its range", multipart_head(),
       "--THIS_BOUNDARY\r\nContent-Type: text/plain\r\n\r\nabc" + closing()},
      {"a part longer than its range", multipart_head(), part(0, "abc") + "d" + closing()},
      {"another boundary", multipart_head(), part(0, "abc", kFileSize, "OTHER") + closing()},
      {"headers without end", multipart_head(), "--THIS_BOUNDARY\r\n" + std::string(10'000, 'h')},
  };
  for (const auto& c : cases) {
    Fed fed = feed(c.h, c.body, 5);
    EXPECT_FALSE(fed.result.ok() && fed.complete) << c.label;
  }
}

TEST(RangeBody, ABodyThatStopsInsideAPartIsNotComplete) {
  const std::string body = part(0, std::string(50, 'c')) + part(100, std::string(50, 'd'));
  Fed fed = feed(multipart_head(), body.substr(0, body.size() - 10), 16);
  EXPECT_TRUE(fed.result.ok());
  EXPECT_FALSE(fed.complete);
}

}  // namespace
}  // namespace drovanta
