/*
 * Calls the sync commands through their table, with JSON arguments as the page would send them,
 * and checks the JSON or the error that comes back. The fixture registers the commands once per
 * test with a single DownloadControl, and call() looks one up and runs its handler on the calling
 * thread. Files on disk, captured lines and the server's counts then show what the command did.
 * The update tests need a download first, since the check works from what an earlier run left
 * behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "common/command_table.h"
#include "integration/sync/run_fixture.h"
#include "support/environment.h"
#include "sync/commands.h"

namespace drovanta {
namespace {

using ::testing::HasSubstr;
using testing::RunFixture;

struct SyncCommands : ::testing::Test {
  RunFixture f;
  CommandTable table;
  // All commands of the table are registered with the same control, through which a run can stop a
  // check started by another command.
  SyncCommands() { add_sync_commands(table, std::make_shared<DownloadControl>()); }

  // An unknown name comes back as a failure, not a crash. The handler is called directly, so
  // call() returns only when the command has finished, even though the command is marked Async.
  Expected<Json> call(const std::string& name, Json args) {
    const Command* command = table.find(name);
    if (command == nullptr) return fail("no command " + name);
    EXPECT_EQ(command->runs, Runs::Async);
    return command->handler(CommandArgs(name, std::move(args)), f.fake.services);
  }
};

TEST_F(SyncCommands, VerifyFilesAnswersOneStatusPerEntry) {
  f.dir.write("game/a.bin", "abc");
  // One entry is an object with the MD5 of "abc" in capitals, the other an array with it in small
  // letters. Both forms have to be read, and the case of the digits must not make a.bin invalid.
  Json manifest = Json::parse(R"([
    {"name": "a.bin", "url": "http://x/a", "md5": "900150983CD24FB0D6963F7D28E17F72", "size": 3},
    ["b.bin", "http://x/b", "900150983cd24fb0d6963f7d28e17f72", 3]
  ])");
  auto answer = call("verify_files", {{"installDir", f.install_dir}, {"manifest", manifest}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(),
            R"([{"name":"a.bin","exists":true,"valid":true,"needs_download":false},)"
            R"({"name":"b.bin","exists":false,"valid":false,"needs_download":true}])");
  EXPECT_TRUE(f.timeline.out().empty());
}

TEST_F(SyncCommands, DownloadFilesAnswersNullOrTheRunsMessage) {
  const FileManifest entry = f.served("a.bin", "abc");
  Json manifest = Json::array(
      {{{"name", entry.name}, {"url", entry.url}, {"md5", entry.md5}, {"size", entry.size}}});
  auto answer = call("download_files", {{"installDir", f.install_dir}, {"manifest", manifest}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(testing::read_file(f.dir / "game/a.bin"), "abc");

  // The MD5 changes along with the URL: a.bin is already on disk and would still match its old
  // entry, so the missing URL might never be requested.
  manifest[0]["url"] = f.server.url("/missing");
  manifest[0]["md5"] = "00000000000000000000000000000000";
  answer = call("download_files", {{"installDir", f.install_dir}, {"manifest", manifest}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Server error downloading a.bin: 404 Not Found");
}

TEST_F(SyncCommands, MalformedArgumentsAreRefusedBeforeAnythingRuns) {
  for (const std::string name : {"verify_files", "download_files"}) {
    // The manifest is an object where a list is expected; the error has to name both the argument
    // and the command.
    auto answer = call(name, {{"installDir", f.install_dir}, {"manifest", {{"name", "a"}}}});
    ASSERT_FALSE(answer) << name;
    EXPECT_THAT(answer.error(), HasSubstr("manifest"));
    EXPECT_THAT(answer.error(), HasSubstr(name));
    // The empty manifest is valid, so only the numeric directory can be at fault.
    answer = call(name, {{"installDir", 7}, {"manifest", Json::array()}});
    ASSERT_FALSE(answer) << name;
    EXPECT_THAT(answer.error(), HasSubstr("installDir"));
  }
  EXPECT_TRUE(f.timeline.out().empty());
  EXPECT_FALSE(std::filesystem::exists(f.dir / "game"));
}

// The page's UPDATE: the manifest for a run, the run, then the update check from the same file
// server; a change published there is found, and the run over what it found settles it.
TEST_F(SyncCommands, CheckForUpdateFindsWhatTheServerChangedAndUpdateSettlesIt) {
  testing::PublishedManifest host(f.server, "/tre/required-files.json");
  // Neither fetch_manifest nor check_for_update is given a URL here; both find the server through
  // this variable.
  testing::EnvironmentOverride file_server("DROVANTA_FILE_SERVER", f.server.host_port());
  host.publish({f.served("a.bin", "alpha"), f.served("b.bin", "bravo")});
  const Json dir = {{"installDir", f.install_dir}};

  auto manifest = call("fetch_manifest", Json::object());
  ASSERT_TRUE(manifest) << manifest.error();
  ASSERT_TRUE(call("download_files", {{"installDir", f.install_dir}, {"manifest", *manifest}}));
  auto update = call("check_for_update", dir);
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update->dump(), R"({"files":0,"bytes":0,"manifest":[]})");
  // One whole manifest for the fetch, one 304 for the check, which therefore asked with the ETag
  // the fetch had kept.
  EXPECT_EQ(host.answers(), std::make_pair(1, 1));

  // Keeps the entry of a.bin and serves b.bin at a new path. The new content, "bravo, patched", is
  // 14 bytes long, the total expected below.
  host.publish({host.published[0], f.served("b.bin", "bravo, patched")});
  update = call("check_for_update", dir);
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ((*update)["files"], 1);
  EXPECT_EQ((*update)["bytes"], 14);
  ASSERT_EQ((*update)["manifest"].size(), 1u);
  EXPECT_EQ((*update)["manifest"][0]["name"], "b.bin");

  ASSERT_TRUE(
      call("download_files", {{"installDir", f.install_dir}, {"manifest", (*update)["manifest"]}}));
  EXPECT_EQ(testing::read_file(f.dir / "game/b.bin"), "bravo, patched");
  // The run covered b.bin alone, so a count of 0 also shows that it did not lose what was known of
  // a.bin.
  update = call("check_for_update", dir);
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ((*update)["files"], 0);

  auto refused = call("check_for_update", {{"installDir", 3}});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("installDir"));
}

// A run that begins while a check waits for the server stops the check and goes on; the check
// fails quietly, as one the player never saw.
TEST_F(SyncCommands, ARunStopsACheckUnderWay) {
  testing::EnvironmentOverride file_server("DROVANTA_FILE_SERVER", f.server.host_port());
  const FileManifest entry = f.served("a.bin", "alpha");
  const Json run_args = {{"installDir", f.install_dir}, {"manifest", manifest_to_json({entry})}};
  // Installs once, so that the check has an installation to look at.
  ASSERT_TRUE(call("download_files", run_args));
  f.server.stall_before_head("/tre/required-files.json");
  // launch::async forces a thread of its own; a deferred call would not start before get() and
  // nothing would be stalled.
  auto check = std::async(std::launch::async, [&] {
    return call("check_for_update", {{"installDir", f.install_dir}});
  });
  // Makes sure the check is already waiting in the server when the run begins.
  f.server.wait_for_stalled(1);

  auto run = call("download_files", run_args);
  ASSERT_TRUE(run) << run.error();
  // The stall is still in place here, so the check can only have ended by being cancelled, not by
  // an answer.
  auto checked = check.get();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Download cancelled");
  for (const auto& line : f.timeline.err()) EXPECT_FALSE(line.starts_with("Update check failed"));
  f.server.release_stalls();
}

}  // namespace
}  // namespace drovanta
