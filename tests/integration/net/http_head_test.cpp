/*
 * Sends HEAD and GET requests to an HTTP server run by the test itself and checks the head that
 * the client reports. HEAD has to give the same status, type and length whether the URL is direct
 * or redirected, and a GET has to deliver its head through the first callback.
 */
#include <gtest/gtest.h>

#include "net/http_client.h"
#include "support/test_http_server.h"

namespace drovanta {
namespace {

using testing::TestHttpServer;

TEST(HttpHead, GivesTheFinalStatusAndContentLengthWithoutTheBody) {
  TestHttpServer server;
  server.serve("/a.bin", 200, std::string(12345, 'x'), {{"Content-Type", "text/plain"}});
  server.redirect("/old", "/a.bin", 301);
  server.serve("/missing", 404, "not here");
  int gets = 0;
  // This handler also answers HEAD, so counting only GET shows whether the client fell back to
  // fetching the body.
  server.get("/counted", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.method == "GET") ++gets;
    response.set_content("abc", "application/octet-stream");
  });
  auto client = HttpClient::create();
  ASSERT_TRUE(client.ok());

  for (const std::string path : {"/a.bin", "/old"}) {
    auto head = (*client)->head(server.url(path));
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(head->status, 200) << path;
    EXPECT_EQ(head->content_type, "text/plain") << path;
    EXPECT_EQ(head->content_length, 12345u) << path;
  }
  // An HTTP error status is still an answer: the call succeeds and carries 404, while the dead URL
  // below gives an error.
  auto missing = (*client)->head(server.url("/missing"));
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->status, 404);

  auto counted = (*client)->head(server.url("/counted"));
  ASSERT_TRUE(counted.ok());
  EXPECT_EQ(counted->content_length, 3u);
  EXPECT_EQ(gets, 0);

  EXPECT_FALSE((*client)->head(TestHttpServer::dead_url("/x")).ok());
}

TEST(HttpHead, AGetReportsTheContentLengthToo) {
  TestHttpServer server;
  server.serve("/a.bin", 200, "abcdef");
  auto client = HttpClient::create();
  ASSERT_TRUE(client.ok());
  std::optional<std::uint64_t> length;
  auto failure = (*client)->get(
      server.url("/a.bin"),
      [&](const HttpHead& head) -> HttpStep {
        // Stays empty if this callback is not called, so the comparison with 6 fails then too.
        length = head.content_length;
        return {};
      },
      [](std::string_view) -> HttpStep { return {}; });
  EXPECT_FALSE(failure.has_value());
  EXPECT_EQ(length, 6u);
}

}  // namespace
}  // namespace drovanta
