/*
 * Tests the URL check of a manifest against a local server: each entry's URL is asked for and its
 * status and size are compared with the manifest. The tests cover wrong answers, a server that
 * refuses connections and one that never replies. In each, the files on disk match the manifest,
 * so the problems counted come from the URLs alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/manifest_tool/tool_fixture.h"
#include "support/test_http_server.h"

namespace drovanta {
namespace {

using testing::ScratchDir;
using testing::TestHttpServer;

// A folder served by the in-process server, with a manifest built for the server's address.
TEST(ManifestCheckUrls, EachUrlMustAnswerAHeadWithTheEntrysSize) {
  ScratchDir dir;
  dir.write("game/right.bin", "abc");
  dir.write("game/moved.bin", "abcd");
  dir.write("game/short.bin", "abcde");
  // Gets no route on the server below, so its URL answers 404.
  dir.write("game/gone.bin", "abcdef");
  dir.write("game/sub dir/ä.bin", "xy");
  TestHttpServer server;
  server.serve("/g/right.bin", 200, "abc");
  // The check must follow the redirect and take the size from the final answer, which has the
  // right four bytes.
  server.redirect("/g/moved.bin", "/elsewhere/moved.bin");
  server.serve("/elsewhere/moved.bin", 200, "abcd");
  server.serve("/g/short.bin", 200, "abc");
  server.serve("/g/sub dir/ä.bin", 200, "xy");  // the server routes by the decoded path
  const auto manifest = dir / "m.json";
  ASSERT_EQ(testing::build_manifest(dir / "game", server.url("/g/"), manifest).status, 0);

  // Without URLs only the files on disk are compared, so the faults on the server go unnoticed.
  const auto without_urls = testing::check_manifest(manifest, dir / "game");
  EXPECT_EQ(without_urls.status, 0) << without_urls.out;

  const auto result = testing::check_manifest(manifest, dir / "game", true);
  EXPECT_EQ(result.status, 1);
  // Lines come only for entries that differ. The moved file and the one with a blank and an ä in
  // its path are among the five checked and print nothing.
  EXPECT_EQ(result.out, "url status: gone.bin (404 Not Found from " + server.url("/g/gone.bin") +
                            ")\n"
                            "url size: short.bin (manifest 5 bytes, 3 bytes from " +
                            server.url("/g/short.bin") +
                            ")\n"
                            "checked 5 entries and their URLs: 2 problems\n");
  EXPECT_THAT(result.err, ::testing::HasSubstr("checked 5 URLs\n"));
}

TEST(ManifestCheckUrls, AServerThatCannotBeReachedIsReportedPerEntry) {
  ScratchDir dir;
  dir.write("game/a.bin", "abc");
  // The address already ends in a slash, so the entry's URL is expected as this text followed
  // directly by a.bin.
  const std::string dead = TestHttpServer::dead_url("/");
  const auto manifest = dir / "m.json";
  ASSERT_EQ(testing::build_manifest(dir / "game", dead, manifest).status, 0);
  const auto result = testing::check_manifest(manifest, dir / "game", true);
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.out, ::testing::StartsWith("url unreachable: a.bin (" + dead + "a.bin: "));
  EXPECT_THAT(result.out, ::testing::EndsWith("\nchecked 1 entry and its URL: 1 problem\n"));
}

// A server that takes the request and never answers costs the time limit, not the minute a
// transfer may stall.
TEST(ManifestCheckUrls, AUrlThatGivesNoAnswerInTimeIsReported) {
  ScratchDir dir;
  dir.write("game/a.bin", "abc");
  TestHttpServer server;
  server.stall_before_head("/g/a.bin");
  const auto manifest = dir / "m.json";
  ASSERT_EQ(testing::build_manifest(dir / "game", server.url("/g/"), manifest).status, 0);
  CheckOptions options;
  options.manifest = manifest;
  options.dir = dir / "game";
  options.urls = true;
  // Short enough to keep the test quick; the limit also shows up in the message as "1 s".
  options.url_time_limit = std::chrono::seconds(1);
  const auto result = testing::check_manifest(options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "url unreachable: a.bin (" + server.url("/g/a.bin") +
                            ": no answer within 1 s)\n"
                            "checked 1 entry and its URL: 1 problem\n");
  // One stalled request means that the check did not try again after the time ran out.
  EXPECT_EQ(server.stalled_count(), 1);
}

}  // namespace
}  // namespace drovanta
