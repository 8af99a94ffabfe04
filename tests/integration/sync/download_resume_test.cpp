// Downloads over a network that fails: retries, continuing by Range, the journal of partial
// files across runs, and what a run refuses to write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/download_control.h"
#include "run_fixture.h"
#include "support/md5.h"
#include "support/range_file.h"
#include "sync/commands.h"
#include "sync/records/transfer_journal.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using testing::answer_status;
using testing::cut_at;
using ::testing::HasSubstr;
using testing::ignoring_range;
using testing::patterned;
using testing::Plan;
using testing::RangeFile;
using testing::RunFixture;
using ::testing::StartsWith;
using testing::with_etag;

constexpr std::size_t kPiece = 256 * 1024;  // the most the client hands over at once

void retry_quickly(RunFixture& f) {
  f.options.retry = RetryPolicy{3, std::chrono::milliseconds(10)};
}

std::uint64_t progress_total(const testing::RecordedEvent& event) {
  return event.payload["total_downloaded_bytes"].get<std::uint64_t>();
}

// The totals of one transfer's events only grow, and end at the file's size.
void expect_honest_totals(RunFixture& f, std::uint64_t size) {
  std::uint64_t last = 0;
  for (const auto& event : f.events("download-progress")) {
    EXPECT_GE(progress_total(event), last);
    EXPECT_LE(progress_total(event), size);
    last = progress_total(event);
  }
  EXPECT_EQ(last, size);
}

TEST(DownloadResume, AResetIsContinuedFromTheBytesAlreadyWritten) {
  const std::size_t size = 2 * 1024 * 1024;
  for (double fraction : {0.10, 0.50, 0.99}) {
    SCOPED_TRACE(fraction);
    RunFixture f;
    retry_quickly(f);
    const auto cut = static_cast<std::size_t>(size * fraction);
    RangeFile file(f.server, f.next_path("big.bin"), "big.bin", patterned(size), {cut_at(cut), {}});

    ASSERT_TRUE(f.run({file.entry()}));

    EXPECT_EQ(testing::md5_hex(testing::read_file(f.dir / "game/big.bin")), file.entry().md5);
    EXPECT_LE(file.bytes_sent(), size + kPiece);
    const auto requests = file.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "");
    EXPECT_THAT(requests[1].range, StartsWith("bytes="));
    EXPECT_EQ(requests[1].if_range, "\"v1\"");
    expect_honest_totals(f, size);
    EXPECT_THAT(f.timeline.err(), ::testing::Contains(AllOf(
                                      StartsWith("Attempt failed for big.bin: Error reading chunk"),
                                      HasSubstr("(1 of 3)"))));
  }
}

// Continuing is only for the same content; otherwise the file starts over and no byte counts
// twice in the totals.
TEST(DownloadResume, ADifferentAnswerToRangeStartsTheFileOver) {
  const std::size_t size = 1024 * 1024;
  struct Case {
    const char* label;
    Plan second;
  };
  for (const auto& c :
       {Case{"Range ignored", ignoring_range()}, Case{"content changed", with_etag("\"v2\"")}}) {
    SCOPED_TRACE(c.label);
    RunFixture f;
    retry_quickly(f);
    RangeFile file(f.server, f.next_path("a.bin"), "a.bin", patterned(size),
                   {cut_at(size / 2), c.second});

    ASSERT_TRUE(f.run({file.entry()}));

    EXPECT_EQ(testing::md5_hex(testing::read_file(f.dir / "game/a.bin")), file.entry().md5);
    EXPECT_EQ(file.requests().size(), 2u);
    EXPECT_THAT(file.requests()[1].range, StartsWith("bytes="));
    expect_honest_totals(f, size);
  }
}

TEST(DownloadResume, PassingStatusesAreTriedAgainAndOthersFailAtOnce) {
  struct Case {
    const char* label;
    std::vector<Plan> plans;
    bool succeeds;
    std::size_t requests;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"503 with Retry-After", {answer_status(503, "1"), {}}, true, 2, ""},
      {"429, 502, 504, 408",
       {answer_status(429), answer_status(502), answer_status(504), {}},
       true,
       4,
       ""},
      {"always reset", {cut_at(0)}, false, 4, "Error reading chunk: "},
      {"always 500",
       {answer_status(500)},
       false,
       4,
       "Server error downloading a.bin: 500 Internal Server Error"},
      {"404", {answer_status(404)}, false, 1, "Server error downloading a.bin: 404 Not Found"},
      {"403", {answer_status(403)}, false, 1, "Server error downloading a.bin: 403 Forbidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunFixture f;
    retry_quickly(f);
    RangeFile file(f.server, f.next_path("a.bin"), "a.bin", patterned(4096), c.plans);

    auto result = f.run({file.entry()});

    EXPECT_EQ(result.ok(), c.succeeds) << (result ? "" : result.error());
    EXPECT_EQ(file.requests().size(), c.requests);
    if (!c.succeeds) {
      EXPECT_THAT(result.error(), StartsWith(c.message));
      EXPECT_EQ(f.timeline.err().back(), "Download error: " + result.error());
    }
    if (c.plans[0].retry_after == "1") {
      EXPECT_THAT(f.timeline.err(),
                  ::testing::Contains(HasSubstr("trying again in 1.0s (1 of 3)")));
    }
  }
}

// Built without retries, a run behaves as it did before they existed: one request, the first
// failure is final, and the next run empties the partial file and fetches it whole.
TEST(DownloadResume, WithoutRetriesTheFirstFailureIsFinalAndNothingIsContinued) {
  const std::size_t size = 1024 * 1024;
  RunFixture f;
  RangeFile file(f.server, f.next_path("a.bin"), "a.bin", patterned(size), {cut_at(size / 2), {}});

  auto first = f.run({file.entry()});
  ASSERT_FALSE(first);
  EXPECT_THAT(first.error(), StartsWith("Error reading chunk: "));
  EXPECT_EQ(f.timeline.err(), std::vector<std::string>{"Download error: " + first.error()});
  EXPECT_FALSE(fs::exists(f.dir / "app-data" / "transfers"));

  ASSERT_TRUE(f.run({file.entry()}));
  ASSERT_EQ(file.requests().size(), 2u);
  EXPECT_EQ(file.requests()[1].range, "");
}

// A run that ends partial leaves its journal; the next run continues the file from the bytes
// it records, and the directory reads as unfinished until a run completes there.
TEST(DownloadResume, TheNextRunContinuesWhatACancelledRunLeft) {
  const std::size_t size = 4 * 1024 * 1024;
  RunFixture f;
  retry_quickly(f);
  DownloadControl control;
  f.options.control = &control;
  std::atomic<bool> hold{true};
  Plan half_then_held;
  half_then_held.before_piece = [&hold, size](std::size_t at) {
    // The first run gets half, then nothing more.
    while (hold && at >= size / 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  RangeFile file(f.server, f.next_path("a.bin"), "a.bin", patterned(size), {half_then_held});
  const FileManifest entry = file.entry();
  // Whatever ends the test, the held answer is let go before the file's server state waits for it.
  struct Release {
    std::atomic<bool>& hold;
    ~Release() { hold = false; }
  } release{hold};

  Expected<void> first = fail("not run");
  std::thread run([&] { first = f.run({entry}); });
  // Waits until the first half is on disk, then cancels as the player would.
  const fs::path partial = f.dir / "game/a.bin";
  for (int i = 0; i < 2000; ++i) {
    std::error_code error;
    if (fs::file_size(partial, error) == size / 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(control.cancel());
  run.join();
  hold = false;
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "Download cancelled");
  EXPECT_TRUE(install_unfinished(f.fake.services, f.install_dir));

  const auto journal = TransferJournal::load(f.dir / "app-data", f.install_dir);
  auto kept = journal.partial(entry);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->bytes, size / 2);
  EXPECT_EQ(kept->validator, "\"v1\"");

  f.fake.events.clear();
  ASSERT_TRUE(f.run({entry}));
  EXPECT_EQ(testing::md5_hex(testing::read_file(partial)), entry.md5);
  EXPECT_TRUE(f.timeline.has_out("Continuing a.bin from byte " + std::to_string(size / 2)));
  const auto requests = file.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "");
  EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(size / 2) + "-");
  EXPECT_FALSE(install_unfinished(f.fake.services, f.install_dir));
  // The kept half counts once; the bar ends full.
  expect_honest_totals(f, size);
}

// Kept bytes that do not belong to the content (changed on disk since, say) cannot be told
// apart by the validator; the digest tells, and the whole file is fetched once more before the
// player is asked anything.
TEST(DownloadResume, AContinuedFileWithTheWrongDigestIsFetchedWholeBeforeAnyQuestion) {
  const std::size_t size = 512 * 1024;
  RunFixture f;
  retry_quickly(f);
  RangeFile file(f.server, f.next_path("a.bin"), "a.bin", patterned(size), {Plan{}});
  fs::create_directories(f.dir / "game");
  testing::write_file(f.dir / "game/a.bin", std::string(size / 2, 'x'));
  TransferJournal::load(f.dir / "app-data", f.install_dir)
      .record("a.bin", {file.entry().url, size, "\"v1\"", size / 2});

  ASSERT_TRUE(f.run({file.entry()}));

  EXPECT_EQ(testing::md5_hex(testing::read_file(f.dir / "game/a.bin")), file.entry().md5);
  const auto requests = file.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(size / 2) + "-");
  EXPECT_EQ(requests[1].range, "");
  EXPECT_TRUE(f.fake.dialogs.boxes.empty());
  EXPECT_THAT(f.timeline.err(),
              ::testing::Contains("MD5 mismatch for the continued a.bin; downloading it from "
                                  "the start"));
}

// A journal that cannot be trusted costs nothing but the time to fetch the file whole.
TEST(DownloadResume, ADamagedOrForeignJournalIsIgnored) {
  const std::size_t size = 256 * 1024;
  struct Case {
    const char* label;
    std::function<std::string(const FileManifest&, const std::string& install_dir)> journal;
  };
  auto record = [](const std::string& dir, const FileManifest& entry, std::uint64_t bytes) {
    Json files = Json::object();
    files[entry.name] = {
        {"url", entry.url}, {"size", entry.size}, {"validator", "\"v1\""}, {"bytes", bytes}};
    return Json{{"install_directory", dir}, {"unfinished", true}, {"files", files}}.dump();
  };
  const std::vector<Case> cases = {
      {"torn", [&](const FileManifest& e,
                   const std::string& d) { return record(d, e, 1000).substr(0, 40); }},
      {"not JSON", [](const FileManifest&, const std::string&) { return std::string("\x01\xff"); }},
      {"another directory",
       [&](const FileManifest& e, const std::string&) { return record("/elsewhere", e, 1000); }},
      {"more bytes than the file has",
       [&](const FileManifest& e, const std::string& d) { return record(d, e, size - 1); }},
      {"more bytes than the entry",
       [&](const FileManifest& e, const std::string& d) { return record(d, e, size + 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunFixture f;
    retry_quickly(f);
    RangeFile file(f.server, f.next_path("a.bin"), "a.bin", patterned(size), {{}});
    fs::create_directories(f.dir / "game");
    testing::write_file(f.dir / "game/a.bin", std::string(1000, 'x'));
    const fs::path journal = TransferJournal::file_for(f.dir / "app-data", f.install_dir);
    fs::create_directories(journal.parent_path());
    testing::write_file(journal, c.journal(file.entry(), f.install_dir));

    ASSERT_TRUE(f.run({file.entry()}));
    EXPECT_EQ(file.requests().at(0).range, "");
    EXPECT_EQ(testing::md5_hex(testing::read_file(f.dir / "game/a.bin")), file.entry().md5);
  }
}

// While a server is silent the page still hears from the run every second: the time since the
// last byte grows and the current speed falls.
TEST(DownloadResume, ProgressKeepsComingWhileNothingArrives) {
  RunFixture f;
  const std::string content = patterned(512 * 1024);
  f.server.stall_mid_body(f.next_path("a.bin"), content.substr(0, 1024), content.size());
  const FileManifest entry{"a.bin", f.server.url("/files/0"), testing::md5_hex(content),
                           content.size()};
  std::thread run([&] { (void)f.run({entry}); });
  f.server.wait_for_stalled(1);
  for (int i = 0; i < 500; ++i) {
    const auto events = f.events("download-progress");
    if (!events.empty() && events.back().payload["idle_seconds"].get<double>() >= 2.0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  f.server.release_stalls();
  run.join();
  std::vector<double> idle;
  for (const auto& event : f.events("download-progress")) {
    if (event.payload["total_downloaded_bytes"] == 1024) {
      idle.push_back(event.payload["idle_seconds"].get<double>());
    }
  }
  ASSERT_GE(idle.size(), 3u);  // the piece's own event and at least two heartbeats
  EXPECT_GE(idle.back(), 2.0);
  EXPECT_TRUE(std::is_sorted(idle.begin(), idle.end()));
}

// The run does not start what the volume cannot hold, and touches nothing when it refuses.
TEST(DownloadResume, ARunThatDoesNotFitIsRefusedBeforeAnyFileIsEmptied) {
  RunFixture f;
  const fs::path game = f.dir / "game";
  fs::create_directories(game);
  const std::string options = "size=1m";
  if (std::system(("mount -t tmpfs -o " + options + " tmpfs '" + game.string() + "' 2>/dev/null")
                      .c_str()) != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  struct Unmount {
    fs::path path;
    ~Unmount() { (void)std::system(("umount '" + path.string() + "'").c_str()); }
  } unmount{game};
  testing::write_file(game / "old.bin", std::string(300 * 1024, 'o'));
  const FileManifest small = f.served("old.bin", "new content");
  FileManifest big = f.served("big.bin", "x");
  big.size = 2 * 1024 * 1024;

  auto result = f.run({small, big});

  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(),
              AllOf(StartsWith("Not enough disk space for the download in '"),
                    HasSubstr("it needs 2.00 MB more, but only "), HasSubstr("MB are free")));
  EXPECT_EQ(testing::read_file(game / "old.bin"), std::string(300 * 1024, 'o'));
  EXPECT_TRUE(f.timeline.requests().empty());
  EXPECT_TRUE(f.events("download-started").empty());
}

// The page's controls, through the commands it calls.
struct DownloadCommands : ::testing::Test {
  RunFixture f;
  CommandTable table;
  DownloadCommands() {
    add_sync_commands(table, std::make_shared<DownloadControl>());
    retry_quickly(f);
  }

  Expected<Json> call(const std::string& name, Json args = Json::object()) {
    const Command* command = table.find(name);
    if (command == nullptr) return fail("no command " + name);
    return command->handler(CommandArgs(name, std::move(args)), f.fake.services);
  }
  Expected<Json> download(const FileManifest& entry) {
    return call("download_files",
                {{"installDir", f.install_dir}, {"manifest", manifest_to_json({entry})}});
  }
  std::uint64_t size_on_disk(const std::string& name) {
    std::error_code error;
    const auto size = fs::file_size(f.dir / "game" / name, error);
    return error ? 0 : size;
  }
  void wait_until(const std::function<bool()>& condition) {
    // Generous, for a loaded machine: only a run that never gets there fails.
    for (int i = 0; i < 6000 && !condition(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(condition());
  }
  bool told_paused(bool paused) {
    const auto events = f.events("download-progress");
    return !events.empty() && events.back().payload["paused"] == paused;
  }
};

TEST_F(DownloadCommands, WithoutARunTheControlsAreRefused) {
  for (const char* name : {"pause_download", "resume_download", "cancel_download", "retry_now"}) {
    SCOPED_TRACE(name);
    auto answer = call(name);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "No download is running");
  }
}

TEST_F(DownloadCommands, PauseHoldsTheBytesResumeGoesOnAndCancelEndsTheRun) {
  const std::size_t size = 16 * 1024 * 1024;
  Plan slow;
  slow.pace = std::chrono::milliseconds(20);
  RangeFile file(f.server, f.next_path("a.bin"), "a.bin", patterned(size), {slow});
  Expected<Json> answer = fail("not run");
  std::thread run([&] { answer = download(file.entry()); });

  wait_until([&] { return size_on_disk("a.bin") >= 256 * 1024; });
  ASSERT_TRUE(call("pause_download"));
  wait_until([&] { return told_paused(true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto held = size_on_disk("a.bin");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(size_on_disk("a.bin"), held);
  EXPECT_EQ(f.events("download-progress").back().payload["current_speed"], 0.0);

  ASSERT_TRUE(call("resume_download"));
  wait_until([&] { return size_on_disk("a.bin") > held + 128 * 1024; });
  EXPECT_TRUE(told_paused(false));
  ASSERT_TRUE(call("cancel_download"));
  run.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Download cancelled");
  EXPECT_TRUE(f.timeline.has_out("Download cancelled by the player"));
  EXPECT_EQ(*call("get_install_state", {{"installDir", f.install_dir}}),
            (Json{{"unfinished", true}}));

  // The next run continues the file where the cancelled one left it.
  const auto asked_before = file.requests().size();
  std::thread again([&] { answer = download(file.entry()); });
  wait_until([&] { return file.requests().size() > asked_before; });
  ASSERT_TRUE(call("cancel_download"));
  again.join();
  const auto requests = file.requests();
  EXPECT_THAT(requests.back().range, StartsWith("bytes="));
  EXPECT_NE(requests.back().range, "bytes=0-");
}

TEST_F(DownloadCommands, TheSpeedLimitIsKeptAndHoldsTheRunBack) {
  for (const Json& wrong : {Json(-1), Json("fast"), Json(1.5), Json(nullptr)}) {
    SCOPED_TRACE(wrong.dump());
    auto refused = call("set_download_speed_limit", {{"bytesPerSecond", wrong}});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("bytesPerSecond"));
  }
  ASSERT_TRUE(call("set_download_speed_limit", {{"bytesPerSecond", 512 * 1024}}));
  const Json saved = Json::parse(testing::read_file(f.dir / "app-data/launcher_config.json"));
  EXPECT_EQ(saved["download_speed_limit"], 512 * 1024);

  RangeFile file(f.server, f.next_path("a.bin"), "a.bin", patterned(2 * 1024 * 1024), {Plan{}});
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(download(file.entry()));
  // 2 MiB at 0.5 MiB/s cannot take much less than 4 s, however fast the machine; only the lower
  // bound is checked, since a busy machine may well be slower.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3500));

  ASSERT_TRUE(call("set_download_speed_limit", {{"bytesPerSecond", 0}}));
  EXPECT_FALSE(Json::parse(testing::read_file(f.dir / "app-data/launcher_config.json"))
                   .contains("download_speed_limit"));
}

}  // namespace
}  // namespace drovanta
