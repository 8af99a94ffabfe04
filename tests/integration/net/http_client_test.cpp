/*
 * Tests HttpClient against a local server: one GET passes a head and then pieces of the body to
 * callbacks, and returns a failure or nothing. Most tests go through fetch, which records what the
 * callbacks saw in a Seen; those that need callbacks of their own call get directly. The failure
 * kinds tell how far a transfer came: Request when no usable response arrived, Body when the body
 * broke off, Callback when a callback refused, Cancelled when the stop token was triggered. The
 * last test shares one client between threads.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/test_http_server.h"

namespace drovanta {
namespace {

using testing::TestHttpServer;

// What one GET saw.
struct Seen {
  // A vector and not a single head, so that a head reported twice, or one for each redirect, would
  // be noticed.
  std::vector<HttpHead> heads;
  std::vector<std::string> pieces;
  bool piece_before_head = false;
  // Empty when the transfer succeeded.
  std::optional<HttpFailure> failure;

  std::string body() const {
    std::string all;
    for (const auto& piece : pieces) all += piece;
    return all;
  }
};

// Callbacks that accept everything and write into the local result, which they may hold by
// reference because get has finished before the function returns. Each piece is copied into a
// string of its own, so its size can be looked at later.
Seen fetch(HttpClient& client, const std::string& url, std::stop_token stop = {}) {
  Seen seen;
  seen.failure = client.get(
      url,
      [&](const HttpHead& head) -> HttpStep {
        seen.heads.push_back(head);
        return {};
      },
      [&](std::string_view piece) -> HttpStep {
        if (seen.heads.empty()) seen.piece_before_head = true;
        seen.pieces.emplace_back(piece);
        return {};
      },
      stop);
  return seen;
}

// EXPECT only records the failure; ASSERT cannot be used in a function that returns a value.
std::shared_ptr<HttpClient> make_client() {
  auto client = HttpClient::create();
  EXPECT_TRUE(client.ok()) << client.error();
  return *client;
}

// The term i * 7 alone would repeat every 256 bytes. The slowly growing i / 251 shifts it, so that
// lost or swapped blocks change the content: byte 0 is 0, but byte 256 is (1792 + 1) & 0xff = 1.
std::string patterned_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
  return bytes;
}

TEST(HttpClient, StreamsTheBodyInPiecesAfterOneHead) {
  TestHttpServer server;
  // The odd 17 bytes keep the size from being a multiple of the buffer, so the last piece is a
  // partial one.
  auto body = patterned_bytes(3 * 1024 * 1024 + 17);
  server.serve("/big.bin", 200, body, {{"Content-Type", "text/plain; charset=ISO-8859-1"}});
  auto client = make_client();

  auto seen = fetch(*client, server.url("/big.bin"));

  ASSERT_FALSE(seen.failure) << seen.failure->message;
  ASSERT_EQ(seen.heads.size(), 1u);
  EXPECT_EQ(seen.heads[0].status, 200);
  EXPECT_EQ(seen.heads[0].content_type, "text/plain; charset=ISO-8859-1");
  EXPECT_FALSE(seen.piece_before_head);
  EXPECT_EQ(seen.body(), body);
  std::size_t largest = 0;
  for (const auto& piece : seen.pieces) largest = std::max(largest, piece.size());
  // Larger than curl's 16 KiB default buffer: the 256 KiB receive buffer is in use.
  EXPECT_GT(largest, 16u * 1024u);
}

TEST(HttpClient, ReportsAnyStatusInTheHead) {
  TestHttpServer server;
  for (int status : {201, 204, 404, 503, 599}) {
    // A 204 response has no body in HTTP, so none is served or expected.
    server.serve("/s" + std::to_string(status), status, status == 204 ? "" : "text");
  }
  auto client = make_client();
  for (int status : {201, 204, 404, 503, 599}) {
    auto seen = fetch(*client, server.url("/s" + std::to_string(status)));
    ASSERT_FALSE(seen.failure) << status << ": " << seen.failure->message;
    ASSERT_EQ(seen.heads.size(), 1u) << status;
    EXPECT_EQ(seen.heads[0].status, status);
    EXPECT_EQ(seen.body(), status == 204 ? "" : "text") << status;
  }
}

TEST(HttpClient, BodyCutShortIsABodyFailure) {
  TestHttpServer server;
  // Announces 5000 bytes and sends 1000 before the connection ends.
  server.serve_cut("/cut.bin", std::string(1000, 'x'), 5000);
  auto client = make_client();

  auto seen = fetch(*client, server.url("/cut.bin"));

  ASSERT_TRUE(seen.failure);
  EXPECT_EQ(seen.failure->kind, HttpFailureKind::Body);
  EXPECT_FALSE(seen.failure->message.empty());
  EXPECT_EQ(seen.heads.size(), 1u);
  // What arrived before the break has already gone to the callback, so a caller must be ready for
  // a partial body along with the failure.
  EXPECT_EQ(seen.body(), std::string(1000, 'x'));
}

TEST(HttpClient, NoResponseIsARequestFailure) {
  auto client = make_client();
  // An address that refuses connections, a text that is no URL, and two schemes other than HTTP.
  // All must fail before any head is reported, even file, which curl could otherwise read from
  // disk.
  for (std::string url : {TestHttpServer::dead_url("/x"), std::string("not a url"),
                          std::string("ftp://127.0.0.1/x"), std::string("file:///etc/hostname")}) {
    auto seen = fetch(*client, url);
    ASSERT_TRUE(seen.failure) << url;
    EXPECT_EQ(seen.failure->kind, HttpFailureKind::Request) << url;
    EXPECT_FALSE(seen.failure->message.empty()) << url;
    EXPECT_TRUE(seen.heads.empty()) << url;
  }
}

TEST(HttpClient, CallbackErrorsStopTheTransferWithTheirOwnMessage) {
  TestHttpServer server;
  server.serve("/data", 200, patterned_bytes(600 * 1024));
  auto client = make_client();

  auto head_failure = client->get(
      server.url("/data"), [](const HttpHead&) -> HttpStep { return fail("disk is full"); },
      [](std::string_view) -> HttpStep {
        ADD_FAILURE() << "no piece after a refused head";
        return {};
      });
  ASSERT_TRUE(head_failure);
  EXPECT_EQ(head_failure->kind, HttpFailureKind::Callback);
  EXPECT_EQ(head_failure->message, "disk is full");

  // The body of 600 KiB is larger than the 256 KiB receive buffer and would come in several
  // pieces. A count of one shows that the transfer ended at the first refusal.
  int pieces = 0;
  auto piece_failure = client->get(
      server.url("/data"), [](const HttpHead&) -> HttpStep { return {}; },
      [&](std::string_view) -> HttpStep {
        ++pieces;
        return fail("Error writing: No space left on device");
      });
  ASSERT_TRUE(piece_failure);
  EXPECT_EQ(piece_failure->kind, HttpFailureKind::Callback);
  EXPECT_EQ(piece_failure->message, "Error writing: No space left on device");
  EXPECT_EQ(pieces, 1);
}

TEST(HttpClient, FollowsRedirectsUpToTen) {
  TestHttpServer server;
  // Makes a chain from /r0 to /r11. Starting at /r1 takes ten redirects to reach the end, starting
  // at /r0 takes eleven, so the two requests lie on either side of the limit. The statuses 301 and
  // 302 alternate.
  for (int i = 0; i < 11; ++i) {
    server.redirect("/r" + std::to_string(i), "/r" + std::to_string(i + 1), i % 2 ? 301 : 302);
  }
  server.serve("/r11", 200, "arrived", {{"Content-Type", "text/plain"}});
  auto client = make_client();

  auto ten = fetch(*client, server.url("/r1"));
  ASSERT_FALSE(ten.failure) << ten.failure->message;
  // The heads of the ten redirects are not passed on; the callback sees the final one alone.
  ASSERT_EQ(ten.heads.size(), 1u);
  EXPECT_EQ(ten.heads[0].status, 200);
  EXPECT_EQ(ten.heads[0].content_type, "text/plain");
  EXPECT_EQ(ten.body(), "arrived");

  auto eleven = fetch(*client, server.url("/r0"));
  ASSERT_TRUE(eleven.failure);
  EXPECT_EQ(eleven.failure->kind, HttpFailureKind::Request);
  EXPECT_TRUE(eleven.heads.empty());
  EXPECT_TRUE(eleven.pieces.empty());
}

TEST(HttpClient, RefusesRedirectsToOtherSchemes) {
  TestHttpServer server;
  // The first request itself is plain HTTP, so the scheme has to be checked again for the target
  // of a redirect.
  server.redirect("/to-file", "file:///etc/hostname");
  server.redirect("/to-ftp", "ftp://127.0.0.1/secret");
  auto client = make_client();
  for (std::string path : {"/to-file", "/to-ftp"}) {
    auto seen = fetch(*client, server.url(path));
    ASSERT_TRUE(seen.failure) << path;
    EXPECT_EQ(seen.failure->kind, HttpFailureKind::Request) << path;
    EXPECT_TRUE(seen.heads.empty()) << path;
    EXPECT_TRUE(seen.pieces.empty()) << path;
  }
}

TEST(HttpClient, StopBeforeTheHeadCancels) {
  TestHttpServer server;
  server.stall_before_head("/slow");
  auto client = make_client();
  std::stop_source stop;

  auto running = std::async(std::launch::async,
                            [&] { return fetch(*client, server.url("/slow"), stop.get_token()); });
  // Waits until the server holds the request. If the stop came earlier, the request might never be
  // sent, and the test would cover the case of an already stopped token instead.
  server.wait_for_stalled(1);
  stop.request_stop();
  auto seen = running.get();

  ASSERT_TRUE(seen.failure);
  EXPECT_EQ(seen.failure->kind, HttpFailureKind::Cancelled);
  EXPECT_TRUE(seen.heads.empty());
}

TEST(HttpClient, StopWhileWaitingForTheNextPieceCancels) {
  TestHttpServer server;
  // Sends five of the 100 announced bytes and then nothing more, so only the stop can end the
  // wait.
  server.stall_mid_body("/half", "first", 100);
  auto client = make_client();
  std::stop_source stop;

  Seen seen;
  seen.failure = client->get(
      server.url("/half"),
      [&](const HttpHead& head) -> HttpStep {
        seen.heads.push_back(head);
        return {};
      },
      [&](std::string_view piece) -> HttpStep {
        seen.pieces.emplace_back(piece);
        stop.request_stop();  // as another transfer of the run failing would
        return {};
      },
      stop.get_token());

  ASSERT_TRUE(seen.failure);
  EXPECT_EQ(seen.failure->kind, HttpFailureKind::Cancelled);
  EXPECT_EQ(seen.heads.size(), 1u);
  EXPECT_EQ(seen.body(), "first");
}

TEST(HttpClient, AlreadyStoppedTokenSendsNothing) {
  TestHttpServer server;
  // The handler runs on a thread of the server, hence the mutex here and around the final look at
  // the count.
  int requests = 0;
  std::mutex mutex;
  server.get("/count", [&](const httplib::Request&, httplib::Response& response) {
    std::lock_guard guard(mutex);
    ++requests;
    response.body = "x";
  });
  auto client = make_client();
  std::stop_source stop;
  stop.request_stop();

  auto seen = fetch(*client, server.url("/count"), stop.get_token());

  ASSERT_TRUE(seen.failure);
  EXPECT_EQ(seen.failure->kind, HttpFailureKind::Cancelled);
  std::lock_guard guard(mutex);
  EXPECT_EQ(requests, 0);
}

TEST(HttpClient, OneClientServesConcurrentRequests) {
  TestHttpServer server;
  constexpr int kRequests = 6;
  std::vector<std::string> bodies;
  for (int i = 0; i < kRequests; ++i) {
    // Each body is 4099 bytes longer than the one before, so an answer handed to the wrong request
    // differs in size as well.
    bodies.push_back(patterned_bytes(200 * 1024 + std::size_t(i) * 4099));
    server.serve("/f" + std::to_string(i), 200, bodies.back());
  }
  auto client = make_client();

  for (int round = 0; round < 3; ++round) {  // later rounds reuse cached connections
    std::vector<std::future<Seen>> running;
    for (int i = 0; i < kRequests; ++i) {
      // The index is captured by value because the loop changes it while the tasks run. The client
      // and the server are held by reference; should an assertion below return early, the futures
      // of std::async wait for their tasks when destroyed, before those two go away.
      running.push_back(std::async(std::launch::async, [&, i] {
        return fetch(*client, server.url("/f" + std::to_string(i)));
      }));
    }
    for (int i = 0; i < kRequests; ++i) {
      auto seen = running[std::size_t(i)].get();
      ASSERT_FALSE(seen.failure) << seen.failure->message;
      EXPECT_EQ(seen.body(), bodies[std::size_t(i)]) << i;
    }
  }
}

}  // namespace
}  // namespace drovanta
