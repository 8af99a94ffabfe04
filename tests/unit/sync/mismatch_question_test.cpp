/*
 * Tests resolve_mismatch, which asks the user whether to keep a download whose digest differs from
 * the manifest's. Scripted answers in FakeDialogs stand for the user: true keeps the file and
 * succeeds, false deletes it and fails. The tests compare the message box, the printed lines, the
 * result and the file left on disk. The last one calls from several threads to show that the boxes
 * never overlap.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/capture_diag.h"
#include "support/fake_services.h"
#include "support/scratch_dir.h"
#include "sync/mismatch.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace drovanta {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The upper-case letters would reveal any lower-casing of the digest before it is shown or logged.
constexpr const char* kExpected = "9E107D9D372BB6826BD81D3542A419D6";
constexpr const char* kGot = "900150983cd24fb0d6963f7d28e17f72";

TEST(MismatchQuestion, AsksWithTheExactTitleAndTextShowingDigestsAsGiven) {
  testing::ScratchDir dir;
  testing::FakeDialogs dialogs;
  testing::CaptureDiag diag;
  auto path = dir.write("data/a.bin", "abc");
  ASSERT_TRUE(resolve_mismatch("data/a.bin", kExpected, kGot, path, dialogs));

  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].title, "Download MD5 Mismatch");
  EXPECT_EQ(dialogs.boxes[0].text,
            "Downloaded file 'data/a.bin' has an incorrect MD5 hash.\n\n"
            "Expected: 9E107D9D372BB6826BD81D3542A419D6\n"
            "Got: 900150983cd24fb0d6963f7d28e17f72\n\n"
            "This could mean the file on the server is corrupted or the manifest is outdated.\n\n"
            "Do you want to keep this file anyway?\n\n"
            "(OK = Keep, Cancel = Discard)");
  EXPECT_EQ(dialogs.boxes[0].kind, MessageKind::Warning);
  EXPECT_EQ(dialogs.boxes[0].buttons, MessageButtons::OkCancel);
  EXPECT_THAT(diag.err(), ElementsAre("MD5 mismatch for data/a.bin: expected "
                                      "9E107D9D372BB6826BD81D3542A419D6, got "
                                      "900150983cd24fb0d6963f7d28e17f72"));
}

TEST(MismatchQuestion, KeepLeavesTheFileAndSucceeds) {
  testing::ScratchDir dir;
  testing::FakeDialogs dialogs;
  dialogs.box_answers = {true};
  testing::CaptureDiag diag;
  auto path = dir.write("a.bin", "abc");
  EXPECT_TRUE(resolve_mismatch("a.bin", kExpected, kGot, path, dialogs));
  EXPECT_EQ(testing::read_file(path), "abc");
  EXPECT_THAT(diag.out(), ElementsAre("  → User chose to keep a.bin despite MD5 mismatch"));
}

TEST(MismatchQuestion, DiscardDeletesTheFileAndFails) {
  testing::ScratchDir dir;
  testing::FakeDialogs dialogs;
  dialogs.box_answers = {false};
  testing::CaptureDiag diag;
  auto path = dir.write("a.bin", "abc");
  auto result = resolve_mismatch("a.bin", kExpected, kGot, path, dialogs);
  // Stops here if the call succeeded, as there would be no error to read.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "User discarded a.bin due to MD5 mismatch");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THAT(diag.out(), ElementsAre("  → User chose to discard a.bin"));
}

TEST(MismatchQuestion, DiscardFailsTheSameWhenTheFileCannotBeDeleted) {
  testing::ScratchDir dir;
  testing::FakeDialogs dialogs;
  dialogs.box_answers = {false};
  testing::CaptureDiag diag;
  // A non-empty directory in the file's place cannot be removed by a plain delete.
  dir.write("a.bin/inner", "x");
  // The failed deletion must change neither the result nor its message: the caller learns that the
  // file was discarded, not that it is still there.
  auto result = resolve_mismatch("a.bin", kExpected, kGot, dir / "a.bin", dialogs);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "User discarded a.bin due to MD5 mismatch");
  EXPECT_THAT(diag.err(), ::testing::SizeIs(1));  // only the mismatch line, no deletion error
}

// Answers after a short while and remembers how many boxes were open at the same time.
struct SlowDialogs : testing::FakeDialogs {
  // Guards the two counters, since the box may be opened from several threads. It is not held
  // during the sleep; otherwise the fake itself would keep the boxes apart and most_open could not
  // exceed 1.
  std::mutex open_mutex;
  int open = 0;
  int most_open = 0;
  bool message_box(const std::string& title, const std::string& text, MessageKind kind,
                   MessageButtons buttons) override {
    {
      std::lock_guard guard(open_mutex);
      // The increment comes first, so the count includes this box: two overlapping calls give 2.
      most_open = std::max(most_open, ++open);
    }
    // Keeps the box open long enough for another thread's box to overlap if nothing holds it back.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
      std::lock_guard guard(open_mutex);
      --open;
    }
    return FakeDialogs::message_box(title, text, kind, buttons);
  }
};

TEST(MismatchQuestion, QuestionsOfConcurrentTransfersAreAskedOneAfterAnother) {
  testing::ScratchDir dir;
  SlowDialogs dialogs;
  dialogs.default_box_answer = true;
  testing::CaptureDiag diag;
  std::vector<std::thread> transfers;
  for (int i = 0; i < 5; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run; each
    // thread gets a file of its own, f0 to f4.
    transfers.emplace_back([&, i] {
      std::string name = "f";
      name += std::to_string(i);
      EXPECT_TRUE(resolve_mismatch(name, kExpected, kGot, dir.write(name, "x"), dialogs));
    });
  }
  // With all threads joined, boxes and most_open can be read without the mutex.
  for (auto& transfer : transfers) transfer.join();
  EXPECT_EQ(dialogs.boxes.size(), 5u);
  EXPECT_EQ(dialogs.most_open, 1);
}

}  // namespace
}  // namespace drovanta
