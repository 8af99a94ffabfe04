/*
 * Pins the texts that show progress, first as plain functions of a snapshot and then as a display
 * writes them. The functions take the elapsed time from the snapshot, so speeds can be checked
 * exactly without a clock. The display is driven by hand through tick and finish, and its text is
 * read from the captured error stream.
 */
#include "manifest_tool/progress.h"

#include <gtest/gtest.h>

#include "support/captured_console.h"

namespace drovanta {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

Progress::Snapshot snapshot(std::uint64_t items_done, std::uint64_t items_total,
                            std::uint64_t bytes_done, std::uint64_t bytes_total, double seconds) {
  Progress::Snapshot s;
  s.items_done = items_done;
  s.items_total = items_total;
  s.bytes_done = bytes_done;
  s.bytes_total = bytes_total;
  // The cast is needed because going from fractional seconds to the clock's whole ticks can lose a
  // fraction, which chrono does not do implicitly.
  s.elapsed = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
  return s;
}

TEST(FormatBytes, BinaryUnitsWithOneDecimal) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  const std::vector<Case> cases = {{0, "0 B"},
                                   {1023, "1023 B"},
                                   {1024, "1.0 KiB"},
                                   {1536, "1.5 KiB"},
                                   {850 * kMiB, "850.0 MiB"},
                                   {kGiB + kGiB / 5, "1.2 GiB"},
                                   {3 * kGiB * 1024, "3.0 TiB"}};
  for (const auto& c : cases) EXPECT_EQ(format_bytes(c.bytes), c.text) << c.bytes;
}

TEST(ProgressLines, BarAndPlainFormsCarryFilesBytesAndSpeed) {
  // 1.2 GiB is 1228.8 MiB, and done in 1228.8 / 850 seconds that gives 850 MiB/s. 120 of 400 is
  // 0.3, so 6 of the 20 cells are filled.
  const auto middle = snapshot(120, 400, kGiB + kGiB / 5, 3 * kGiB + kGiB / 2, 1.2 * 1024 / 850);
  EXPECT_EQ(progress_bar_line(middle, "files"),
            "[######..............] 120/400 files  1.2/3.5 GiB  850.0 MiB/s");
  EXPECT_EQ(progress_plain_line("hashing", middle, "files"),
            "hashing: 120/400 files, 1.2/3.5 GiB, 850.0 MiB/s");

  EXPECT_EQ(progress_bar_line(snapshot(3, 3, 8, 8, 0.5), "files"),
            "[####################] 3/3 files  8/8 B  16 B/s");
  // A total of zero counts as complete, so the bar is full. With no bytes to do, the size and the
  // speed are left out.
  EXPECT_EQ(progress_bar_line(snapshot(0, 0, 0, 0, 0), "files"),
            "[####################] 0/0 files");
  EXPECT_EQ(progress_bar_line(snapshot(1, 4, 0, 0, 2), "URLs"), "[#####...............] 1/4 URLs");
  EXPECT_EQ(progress_plain_line("checking URLs", snapshot(1, 4, 0, 0, 2), "URLs"),
            "checking URLs: 1/4 URLs");
}

TEST(ProgressDisplay, OnATerminalRedrawsOneLineInPlaceAndEndsIt) {
  testing::CapturedConsole captured(true);
  Progress progress(2, 0);
  ProgressDisplay display(captured.console, progress, "checking URLs", "URLs");
  display.tick();
  progress.item_done();
  display.tick();
  // The second item is not reported done, so the closing redraw still shows 1/2. finish draws the
  // bar again, ends its line and puts the summary below.
  display.finish("checked 2 URLs");
  EXPECT_EQ(captured.err,
            "\r[....................] 0/2 URLs"
            "\r[##########..........] 1/2 URLs"
            "\r[##########..........] 1/2 URLs\n"
            "checked 2 URLs\n");
  EXPECT_EQ(captured.out, "");
}

TEST(ProgressDisplay, ElsewhereEndsWithThePlainSummaryLine) {
  testing::CapturedConsole captured(false);
  Progress progress(1, 3);
  ProgressDisplay display(captured.console, progress, "hashing", "files");
  progress.add_bytes(3);
  progress.item_done();
  display.finish("hashed 1 file, 3 B in 0.0 s");
  EXPECT_EQ(captured.err, "hashed 1 file, 3 B in 0.0 s\n");
}

}  // namespace
}  // namespace drovanta
