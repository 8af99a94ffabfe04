/*
 * Runs whole downloads against a local HTTP server and checks each outcome from three sides: the
 * returned result with its exact error text, the lines and requests recorded on the timeline, and
 * the files left under "game" in the scratch directory. The cases follow a run from its start to
 * its end: creating the install directory, refusing names, verifying what is on disk, summing
 * sizes, requesting, writing and comparing digests. Every case builds a fixture of its own, so
 * events, log lines and files never carry over from one to the next. Content is registered with
 * the server before the run, and the manifest entry that comes back is altered where a test needs
 * a wrong size, digest or address.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "integration/sync/run_fixture.h"
#include "unit/sync/sync_cases.h"

namespace drovanta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RunFixture;
using ::testing::StartsWith;

// The result refers into the vector passed in, so a temporary vector may only be used within the
// same expression. Without events it refers to a static value instead, which outlives the call.
const Json& last_progress(const std::vector<testing::RecordedEvent>& events) {
  static const Json none;
  return events.empty() ? none : events.back().payload;
}

TEST(DownloadRunTransfer, StatusesOutsideTwoHundredFailAndLeaveTheOldFileUntouched) {
  struct Case {
    int status;
    std::string failure;  // empty: success
  };
  for (const Case& c :
       {Case{200, ""}, Case{201, ""}, Case{206, ""}, Case{404, "404 Not Found"},
        Case{503, "503 Service Unavailable"}, Case{599, "599 <unknown status code>"}}) {
    SCOPED_TRACE(c.status);
    RunFixture f;
    // Old and new content are both 11 bytes long, so only the bytes tell them apart, and the file
    // has to be downloaded for the success cases to pass.
    f.dir.write("game/a.bin", "old content");
    const FileManifest entry = f.served("a.bin", "new content", c.status);

    auto result = f.run({entry});

    if (c.failure.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(testing::read_file(f.dir / "game/a.bin"), "new content");
      EXPECT_TRUE(f.timeline.has_out("Completed: a.bin (1/1)"));
      EXPECT_TRUE(f.timeline.err().empty());
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Server error downloading a.bin: " + c.failure);
    // The transfer logs its own line first, the only one with the URL; the run then logs the
    // returned error behind "Download error: ".
    EXPECT_THAT(f.timeline.err(),
                ElementsAre("Server error for a.bin: " + c.failure + " (URL: " + entry.url + ")",
                            "Download error: " + result.error()));
    EXPECT_EQ(testing::read_file(f.dir / "game/a.bin"), "old content");
    // The body of an error reply must not count as downloaded bytes, so no progress is sent at
    // all.
    EXPECT_TRUE(f.events("download-progress").empty());
  }
}

TEST(DownloadRunTransfer, ABodyThatBreaksOffLeavesThePartialFileAndItsBytesCounted) {
  RunFixture f;
  const std::string first_part = testing::pseudo_random_bytes(1000);
  const std::string path = f.next_path("cut.bin");
  f.server.serve_cut(path, first_part, 5000);

  // The digest belongs to other bytes, but the read error ends the transfer before a mismatch
  // could be raised.
  auto result = f.run({{"cut.bin", f.server.url(path), testing::md5_hex("x"), 5000}});

  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("Error reading chunk: "));
  EXPECT_THAT(f.timeline.err(), ElementsAre("Download error: " + result.error()));
  EXPECT_EQ(testing::read_file(f.dir / "game/cut.bin"), first_part);
  EXPECT_EQ(last_progress(f.events("download-progress"))["total_downloaded_bytes"], 1000);
  EXPECT_FALSE(f.timeline.has_out("All files downloaded successfully!"));
}

TEST(DownloadRunTransfer, ADeadServerFailsTheRequestAndCreatesNoFile) {
  RunFixture f;
  auto result =
      f.run({{"a.bin", testing::TestHttpServer::dead_url("/a.bin"), testing::md5_hex("x"), 1}});
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("Failed to download a.bin: "));
  // Some cause must follow the prefix; its wording is left open because it depends on how the
  // connection fails.
  EXPECT_GT(result.error().size(), std::string("Failed to download a.bin: ").size());
  EXPECT_THAT(f.timeline.err(), ElementsAre("Download error: " + result.error()));
  EXPECT_FALSE(std::filesystem::exists(f.dir / "game/a.bin"));
}

TEST(DownloadRunTransfer, RedirectsAreFollowed) {
  RunFixture f;
  FileManifest entry = f.served("a.bin", "moved content");
  // Cuts scheme and host off, leaving the path from "/files/" on as the redirect's target. This
  // has to happen before the entry's URL is replaced by the old address.
  f.server.redirect("/old/a.bin", entry.url.substr(entry.url.find("/files/")));
  entry.url = f.server.url("/old/a.bin");
  ASSERT_TRUE(f.run({entry}));
  EXPECT_EQ(testing::read_file(f.dir / "game/a.bin"), "moved content");
}

TEST(DownloadRunTransfer, ManifestSizesSetTheTotalsButTheReceivedBytesAreCounted) {
  RunFixture f;
  FileManifest exact = f.served("exact.bin", std::string(500, 'e'));
  FileManifest smaller = f.served("smaller.bin", std::string(400, 's'));
  // 1 GiB is stated for a 400-byte file. The total becomes 1073741824 + 500 bytes, which still
  // prints as 1.00 GB, while the received bytes end at 500 + 400 = 900.
  smaller.size = 1ull << 30;
  ASSERT_TRUE(f.run({exact, smaller}));

  const auto progress = f.events("download-progress");
  ASSERT_FALSE(progress.empty());
  for (const auto& event : progress) {
    EXPECT_EQ(event.payload["total_bytes_to_download"], (1ull << 30) + 500);
  }
  EXPECT_EQ(last_progress(progress)["total_downloaded_bytes"], 900);
  EXPECT_TRUE(f.timeline.has_out("Total download size: 1.00 GB"));
}

// A sum past 64 bits stays at the largest value, and no volume has room for it.
TEST(DownloadRunTransfer, ASizeSumBeyondSixtyFourBitsStaysAtTheLargestValue) {
  RunFixture f;
  FileManifest first = f.served("first.bin", "1");
  // Adding the second file's single byte would wrap the sum to 0. Held at 2^64 - 1, it prints
  // rounded as 2^34 GB (17179869184.00) and 2^44 MB (17592186044416.00).
  first.size = std::numeric_limits<std::uint64_t>::max();
  FileManifest second = f.served("second.bin", "2");
  auto result = f.run({first, second});
  ASSERT_FALSE(result);
  EXPECT_TRUE(f.timeline.has_out("Total download size: 17179869184.00 GB"));
  EXPECT_THAT(result.error(), HasSubstr("it needs 17592186044416.00 MB more"));
  EXPECT_TRUE(f.events("download-started").empty());
}

TEST(DownloadRunTransfer, UpperCaseDigestAndEmptyFileCompleteWithoutAQuestion) {
  RunFixture f;
  FileManifest empty = f.served("empty.bin", "");
  FileManifest upper = f.served("upper.bin", "abc");
  upper.md5 = testing::kAbcMd5Upper;
  ASSERT_TRUE(f.run({empty, upper}));
  // A digest comparison that minded letter case would open a dialog here for upper.bin.
  EXPECT_TRUE(f.fake.dialogs.boxes.empty());
  EXPECT_TRUE(std::filesystem::exists(f.dir / "game/empty.bin"));
  EXPECT_EQ(std::filesystem::file_size(f.dir / "game/empty.bin"), 0u);
  EXPECT_EQ(testing::read_file(f.dir / "game/upper.bin"), "abc");
  // The two transfers may finish in either order, so the position shown for this file is not
  // fixed.
  EXPECT_TRUE(f.timeline.has_out("Completed: empty.bin (1/2)") ||
              f.timeline.has_out("Completed: empty.bin (2/2)"));
}

TEST(DownloadRunTransfer, NamesWithSubDirectoriesEitherSeparatorAndNonAsciiDirectory) {
  RunFixture f;
  // Replaces the fixture's directory with one that does not exist yet, whose parent is missing
  // too; the run has to create both levels.
  f.install_dir = utf8_from_path(f.dir / "Spiel Ordner ü/Drövanta");
  const Manifest manifest{f.served("maps\\zone 1\\tile.dat", "tile"),
                          f.served("sounds/ä.ogg", "sound"), f.served("root.txt", "root")};
  auto result = f.run(manifest);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testing::read_file(f.dir / "Spiel Ordner ü/Drövanta/maps/zone 1/tile.dat"), "tile");
  EXPECT_EQ(testing::read_file(f.dir / "Spiel Ordner ü/Drövanta/sounds/ä.ogg"), "sound");
  EXPECT_EQ(testing::read_file(f.dir / "Spiel Ordner ü/Drövanta/root.txt"), "root");
  // The log keeps the name as the manifest spells it, although the backslashes became directories
  // on disk.
  EXPECT_TRUE(f.timeline.has_out("Downloading: maps\\zone 1\\tile.dat"));

  // Drops the first run's events, so that the check below sees only the second run.
  f.fake.events.events.clear();
  ASSERT_TRUE(f.run(manifest));  // a second run finds everything valid
  EXPECT_TRUE(f.events("download-started").empty());
}

TEST(DownloadRunTransfer, ANameLeavingTheDirectoryIsRefusedBeforeAnyRequest) {
  RunFixture f;
  const FileManifest entry = f.served("../escape.bin", "outside");
  auto result = f.run({entry});
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), HasSubstr("../escape.bin"));
  EXPECT_TRUE(f.timeline.requests().empty());
  // This is where the name would lead from "game", one level up.
  EXPECT_FALSE(std::filesystem::exists(f.dir / "escape.bin"));
}

TEST(DownloadRunTransfer, ADirectoryInAFilesPlaceIsQueuedAndCannotBeCreated) {
  RunFixture f;
  std::filesystem::create_directories(f.dir / "game/a.bin");
  auto result = f.run({f.served("a.bin", "content")});
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("Failed to create file a.bin: "));
  EXPECT_THAT(f.timeline.err(), ElementsAre(result.error(), "Download error: " + result.error()));
  EXPECT_TRUE(f.timeline.has_out("✗ Cannot verify: a.bin"));
  // An object that cannot be verified is queued like a file with a wrong digest, hence this
  // wording. The run fails only later, when the transfer tries to create the file.
  EXPECT_TRUE(f.timeline.has_out("  → Will re-download file with invalid MD5: a.bin"));
  // The directory must survive: a run may not delete it to make room for the file.
  EXPECT_TRUE(std::filesystem::is_directory(f.dir / "game/a.bin"));
}

TEST(DownloadRunTransfer, AFileThatCannotBeReadIsQueuedForDownload) {
  RunFixture f;
  testing::place(f.dir, "game/a.bin", testing::OnDisk::Unreadable);
  auto result = f.run({f.served("a.bin", "content", 404)});
  ASSERT_FALSE(result);  // the 404 keeps the unreadable object from being written to
  EXPECT_EQ(result.error(), "Server error downloading a.bin: 404 Not Found");
  EXPECT_TRUE(f.timeline.has_out("✗ Cannot verify: a.bin"));
  EXPECT_TRUE(f.timeline.has_out("Verification complete: 0 valid, 1 need download"));
}

TEST(DownloadRunTransfer, AnInstallDirectoryThatCannotBeCreatedFailsBeforeAnyEvent) {
  RunFixture f;
  f.dir.write("game", "a file where the directory should be");
  auto result = f.run({f.served("a.bin", "content")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to create install directory '" + f.install_dir +
                                "': " + std::make_error_code(std::errc::not_a_directory).message());
  // The prefix is "ERROR: " and not "Download error: " because the run ends before any transfer
  // begins.
  EXPECT_THAT(f.timeline.err(), ElementsAre("ERROR: " + result.error()));
  EXPECT_TRUE(f.fake.events.snapshot().empty());
  EXPECT_EQ(testing::read_file(f.dir / "game"), "a file where the directory should be");
}

TEST(DownloadRunTransfer, AnEmptyManifestSucceedsWithoutEvents) {
  RunFixture f;
  ASSERT_TRUE(f.run({}));
  const auto out = f.timeline.out();
  // Only the last three lines are compared, as others come before them. The subtraction needs at
  // least three lines in the log.
  EXPECT_THAT(std::vector<std::string>(out.end() - 3, out.end()),
              ElementsAre("", "Verification complete: 0 valid, 0 need download",
                          "All files are already valid!"));
  EXPECT_TRUE(f.fake.events.snapshot().empty());
}

}  // namespace
}  // namespace drovanta
