#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "integration/sync/run_fixture.h"

namespace drovanta {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::RunFixture;

// Keeps files whose name starts with "keep" and discards the others. Questions come one at a
// time, so a discard is answered only once the keep's transfer waits for its turn (it has logged
// its mismatch): ending the run earlier would cancel that transfer before it asks.
struct AnswerByName : Dialogs {
  std::function<bool()> keep_is_waiting;
  std::mutex mutex;
  std::vector<std::string> texts;
  std::optional<std::string> pick_folder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool message_box(const std::string&, const std::string& text, MessageKind,
                   MessageButtons) override {
    {
      std::lock_guard lock(mutex);
      texts.push_back(text);
    }
    if (text.rfind("Downloaded file 'keep", 0) == 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!keep_is_waiting() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void notify(const std::string&, const std::string&) override {}
};

TEST(DownloadRunMismatch, KeepingOneFileAndDiscardingAnotherFailsTheRunWithTheDiscard) {
  RunFixture f;
  AnswerByName dialogs;
  dialogs.keep_is_waiting = [&f] {
    for (const auto& line : f.timeline.err()) {
      if (line.starts_with("MD5 mismatch for keep.bin")) return true;
    }
    return false;
  };
  Services services{f.fake.paths,     dialogs,   f.fake.links, f.fake.events,
                    f.fake.processes, f.fake.ui, f.fake.tasks};
  FileManifest keep = f.served("keep.bin", "kept bytes");
  FileManifest discard = f.served("discard.bin", "discarded bytes");
  keep.md5 = discard.md5 = "0123456789ABCDEF0123456789ABCDEF";

  auto result = download_files(f.install_dir, {keep, discard}, services);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "User discarded discard.bin due to MD5 mismatch");
  EXPECT_EQ(dialogs.texts.size(), 2u);
  EXPECT_EQ(testing::read_file(f.dir / "game/keep.bin"), "kept bytes");
  EXPECT_FALSE(std::filesystem::exists(f.dir / "game/discard.bin"));
  const auto err = f.timeline.err();
  EXPECT_THAT(err, Contains("MD5 mismatch for keep.bin: expected 0123456789ABCDEF0123456789ABCDEF, "
                            "got " +
                            testing::md5_hex("kept bytes")));
  EXPECT_THAT(err, Contains("Download error: User discarded discard.bin due to MD5 mismatch"));
  EXPECT_TRUE(f.timeline.has_out("  → User chose to keep keep.bin despite MD5 mismatch"));
  EXPECT_TRUE(f.timeline.has_out("Completed: keep.bin (1/2)"));
  EXPECT_TRUE(f.timeline.has_out("  → User chose to discard discard.bin"));
  EXPECT_FALSE(f.timeline.has_out("All files downloaded successfully!"));
}

// The transfer compares digests untrimmed, the check trims them: a blank-padded digest is
// questioned after the download and found valid by the next run.
TEST(DownloadRunMismatch, AKeptFileCompletesTheRun) {
  RunFixture f;
  f.fake.dialogs.box_answers = {true};
  FileManifest entry = f.served("a.bin", "content");
  entry.md5 = " " + entry.md5 + " ";

  auto result = f.run({entry});

  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(f.fake.dialogs.boxes.size(), 1u);
  EXPECT_THAT(f.fake.dialogs.boxes[0].text, HasSubstr("\nExpected: " + entry.md5 + "\n"));
  EXPECT_TRUE(f.timeline.has_out("Completed: a.bin (1/1)"));
  EXPECT_TRUE(f.timeline.has_out("All files downloaded successfully!"));

  ASSERT_TRUE(f.run({entry}));
  EXPECT_EQ(f.fake.dialogs.boxes.size(), 1u);
  EXPECT_EQ(f.events("download-started").size(), 1u);  // only the first run downloaded
}

}  // namespace
}  // namespace drovanta
