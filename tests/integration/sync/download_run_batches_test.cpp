/*
 * Runs whole batch downloads through a fixture with a local HTTP server and checks how the work is
 * scheduled and reported. Each test builds a manifest, runs it, then reads the fixture's timeline,
 * where console lines and server requests are interleaved, so that one request can be placed
 * before or after a given completion. The tests expect files to be verified eight at a time and
 * downloaded through five places that refill as transfers end. Where a test needs a certain
 * overlap, its server handlers hold responses on a condition variable until the test thread
 * releases them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "integration/sync/run_fixture.h"

namespace drovanta {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::RunFixture;
using testing::Timeline;
using ::testing::UnorderedElementsAreArray;

// For example, numbered("file", 3) gives "file3.dat".
std::string numbered(const std::string& stem, std::size_t i) {
  return stem + std::to_string(i) + ".dat";
}

// The names under "Files to download:", in download order.
std::vector<std::string> download_order(const std::vector<std::string>& out) {
  std::vector<std::string> names;
  auto it = std::find(out.begin(), out.end(), "Files to download:");
  // The first ++it steps over the header itself. The list ends at the first line without the
  // four-character prefix "  - ", and substr(4) drops that prefix from each name.
  for (++it; it != out.end() && it->rfind("  - ", 0) == 0; ++it) names.push_back(it->substr(4));
  return names;
}

// Every request of the entry at position p of the download order came once at least p - 4
// transfers had completed, and each entry was requested once.
void expect_window_of_five(RunFixture& f, const std::vector<std::string>& order) {
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
  std::size_t completed = 0;
  std::vector<std::string> requested;
  for (const Timeline::Entry& entry : f.timeline.entries()) {
    if (entry.kind == Timeline::Kind::Request) {
      const std::string name = f.name_of_path(entry.text);
      requested.push_back(name);
      // at() throws for a name that is not in the order, so an unexpected request fails the test
      // instead of being taken for position 0.
      const std::size_t p = position.at(name);
      // Positions 0 to 4 fill the five places at the start and have nothing to wait for. Position
      // 5 needs 1 earlier completion, and position 11 needs 7.
      if (p >= 5) {
        EXPECT_GE(completed, p - 4) << name << " (position " << p << ") started too early";
      }
    } else if (entry.kind == Timeline::Kind::Out && entry.text.rfind("Completed: ", 0) == 0) {
      ++completed;
    }
  }
  // Requests running side by side may reach the server in any order, so only the set of names is
  // compared. A repeated or missing request still fails, because the matcher also compares how
  // often each name occurs.
  EXPECT_THAT(requested, UnorderedElementsAreArray(order));
}

// Only a run that waits for the wrong thing reaches this bound; the test then fails on what it
// checks instead of hanging.
constexpr auto kGuard = std::chrono::seconds(30);

// Every file is already on disk with the right size and MD5, so the run ends after verification.
// That leaves its events and console lines free of download output and lets them be counted
// exactly.
TEST(DownloadRunBatches, ThirteenEntriesAreCheckedEightThenFiveAndAValidInstallDownloadsNothing) {
  RunFixture f;
  Manifest manifest;
  std::vector<std::string> valid_lines;
  for (std::size_t i = 0; i < 13; ++i) {
    const std::string content = "content " + std::to_string(i);
    f.dir.write("game/" + numbered("file", i), content);
    manifest.push_back(
        {numbered("file", i), f.server.url("/never"), testing::md5_hex(content), content.size()});
    valid_lines.push_back("✓ Valid: " + numbered("file", i));
  }

  ASSERT_TRUE(f.run(manifest));

  const auto events = f.fake.events.snapshot();
  // Two events for each of the 13 files: one "checking" and one verdict.
  ASSERT_EQ(events.size(), 26u);
  // Both maps hold indexes into the event snapshot, so comparing two indexes tells which event was
  // sent first.
  std::map<std::string, std::size_t> checking_at, verdict_at;
  std::multiset<std::uint64_t> verdict_counts;
  for (std::size_t i = 0; i < events.size(); ++i) {
    ASSERT_EQ(events[i].name, "verification-progress");
    const Json& payload = events[i].payload;
    EXPECT_EQ(payload["total_files"], 13);
    const std::string name = payload["file_name"];
    if (payload["status"] == "checking") {
      checking_at[name] = i;
    } else {
      EXPECT_EQ(payload["status"], "valid");
      verdict_at[name] = i;
      verdict_counts.insert(payload["files_checked"].get<std::uint64_t>());
    }
  }
  // The multiset sorts the counts, so verdicts may arrive in any order within a batch, while a
  // skipped or repeated files_checked value still fails.
  EXPECT_THAT(verdict_counts, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13));
  // Compares every pair across the two batches. A sliding window of eight would let file8 start
  // after a single verdict; this demands that all of file0 to file7 have their verdicts first.
  for (std::size_t second = 8; second < 13; ++second) {
    for (std::size_t first = 0; first < 8; ++first) {
      EXPECT_LT(verdict_at[numbered("file", first)], checking_at[numbered("file", second)])
          << numbered("file", second) << " started before " << numbered("file", first) << " ended";
    }
  }

  const auto out = f.timeline.out();
  // 5 opening lines, 13 verdict lines and 3 closing lines. The slices below depend on this exact
  // layout, so a new console line means changing their offsets too.
  ASSERT_EQ(out.size(), 5u + 13u + 3u);
  EXPECT_THAT(std::vector<std::string>(out.begin(), out.begin() + 5),
              ElementsAre("=== DOWNLOAD_FILES COMMAND STARTED ===",
                          "Install directory: " + f.install_dir, "Total files in manifest: 13",
                          "Creating install directory if needed: " + f.install_dir,
                          "✓ Install directory ready"));
  // Files of one batch are checked concurrently, so the order of their verdict lines is not fixed.
  EXPECT_THAT(std::vector<std::string>(out.begin() + 5, out.begin() + 18),
              UnorderedElementsAreArray(valid_lines));
  EXPECT_THAT(std::vector<std::string>(out.begin() + 18, out.end()),
              ElementsAre("", "Verification complete: 13 valid, 0 need download",
                          "All files are already valid!"));
  EXPECT_TRUE(f.timeline.err().empty());
  EXPECT_TRUE(f.timeline.requests().empty());
}

// One valid file sits among the 12 to download, so totals that count the whole manifest (13) can
// be told apart from those that count only downloads (12).
TEST(DownloadRunBatches, TwelveDownloadsRunFiveAtOnceAndReportProgressPerPiece) {
  RunFixture f;
  Manifest manifest;
  f.dir.write("game/valid.dat", "already here");
  manifest.push_back({"valid.dat", f.server.url("/never"), testing::md5_hex("already here"), 12});
  std::uint64_t total_size = 0;
  std::map<std::string, std::string> contents;
  for (std::size_t i = 0; i < 12; ++i) {
    // Each file has its own seed and length, from 400,000 to 411,000 bytes, so content written
    // under the wrong name cannot match.
    std::string content =
        testing::pseudo_random_bytes(400'000 + i * 1000, static_cast<unsigned>(i));
    total_size += content.size();
    manifest.push_back(f.served(numbered("part", i), content));
    // Moved last, because the size and the served entry above still need the content.
    contents[numbered("part", i)] = std::move(content);
  }

  auto result = f.run(manifest);
  ASSERT_TRUE(result) << result.error();

  for (const auto& [name, content] : contents) {
    EXPECT_EQ(testing::read_file(f.dir / ("game/" + name)), content) << name;
  }

  // Five at once in download order: the entry at position p is requested only once p - 4
  // transfers have completed, since each start takes the place of one that ended.
  const auto out = f.timeline.out();
  const std::vector<std::string> order = download_order(out);
  ASSERT_EQ(order.size(), 12u);
  expect_window_of_five(f, order);
  EXPECT_EQ(f.timeline.requests().size(), 12u);

  std::set<std::string> completion_counts;
  for (const auto& line : out) {
    // Keeps only the counter: "Completed: part3.dat (4/12)" becomes " (4/12)". Which file gets
    // which number depends on timing, so the names are left out.
    if (line.rfind("Completed: ", 0) == 0) completion_counts.insert(line.substr(line.find(" (")));
  }
  std::set<std::string> expected_counts;
  for (int k = 1; k <= 12; ++k) expected_counts.insert(" (" + std::to_string(k) + "/12)");
  EXPECT_EQ(completion_counts, expected_counts);

  auto find_line = [&](const std::string& line) {
    // Gives out.size() when the line is absent, which the ASSERT_LT below turns into a failure
    // before the result is used as an index.
    return std::find(out.begin(), out.end(), line) - out.begin();
  };
  const auto verification_line = find_line("Verification complete: 1 valid, 12 need download");
  ASSERT_LT(verification_line, static_cast<long>(out.size()));
  EXPECT_EQ(out[verification_line - 1], "");
  // The 12 files add up to 4,866,000 bytes, which rounds to 0.00 at two decimals.
  EXPECT_TRUE(f.timeline.has_out("Total download size: 0.00 GB"));
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2], "All files downloaded successfully!");
  // Time and speed vary from run to run, so only the format is checked: one decimal for the
  // seconds, two for the speed.
  EXPECT_TRUE(std::regex_match(
      out.back(), std::regex(R"(Total time: \d+\.\ds, Average speed: \d+\.\d\d MB/s)")))
      << out.back();
  EXPECT_TRUE(f.timeline.err().empty());

  // Events: verification, then one download-started, then progress only.
  const auto events = f.fake.events.snapshot();
  // events.size() stands for "not seen yet", since no event can have that index.
  std::size_t started_at = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].name == "download-started") {
      ASSERT_EQ(started_at, events.size()) << "download-started sent twice";
      started_at = i;
      EXPECT_TRUE(events[i].payload.is_null());
    }
  }
  // 13 manifest entries with two verification events each take indexes 0 to 25, so
  // download-started must come directly after them.
  ASSERT_EQ(started_at, 26u);
  ASSERT_GT(events.size(), started_at + 12);  // at least one piece per file
  std::uint64_t largest_total = 0;
  for (std::size_t i = started_at + 1; i < events.size(); ++i) {
    ASSERT_EQ(events[i].name, "download-progress");
    const Json& payload = events[i].payload;
    std::vector<std::string> keys;
    for (const auto& item : payload.items()) keys.push_back(item.key());
    // ElementsAre also fixes the order of the keys. They are not alphabetical, so the payload has
    // to keep its insertion order.
    ASSERT_THAT(keys,
                ElementsAre("current_files", "total_downloaded_bytes", "total_bytes_to_download",
                            "files_completed", "total_files", "aggregate_speed", "current_speed",
                            "idle_seconds", "paused", "scanning_files", "repaired_files"));
    EXPECT_EQ(payload["total_files"], 12);
    EXPECT_EQ(payload["total_bytes_to_download"], total_size);
    // The speed must be a JSON float even when its value is whole, such as 0.0.
    EXPECT_TRUE(payload["aggregate_speed"].is_number_float());
    EXPECT_GE(payload["aggregate_speed"].get<double>(), 0.0);
    EXPECT_LE(payload["current_files"].size(), 5u);
    EXPECT_LE(payload["files_completed"].get<std::uint64_t>(), 12u);
    largest_total = std::max(largest_total, payload["total_downloaded_bytes"].get<std::uint64_t>());
  }
  // Equality catches both lost bytes and bytes counted twice. Taking the maximum keeps the check
  // independent of the order in which the events were recorded.
  EXPECT_EQ(largest_total, total_size);
  // The last file's completion is told at once: the last event shows every file done.
  EXPECT_EQ(events.back().payload["files_completed"], 12);
  EXPECT_TRUE(events.back().payload["current_files"].empty());
}

// Seven files in place and the long one make the first check batch, so the long one comes first
// in the download order; eight small ones follow. The long one sends a little and then holds
// until every small one has completed; the first five requests wait until five are running, and
// the server counts the requests running at once.
TEST(DownloadRunBatches, ALongTransferHoldsOnePlaceWhileTheFilesBehindItGoThroughTheOthers) {
  // Declared before the fixture, whose server (stopped first) has handlers that use them.
  std::mutex mutex;
  std::condition_variable changed;
  int arrivals = 0;
  int running = 0;
  int most_running = 0;
  bool released = false;
  const std::string long_content = testing::pseudo_random_bytes(300'000, 99);
  // Counts the request as running and returns its arrival number, starting at 1. Both happen under
  // one lock, so most_running is the true peak.
  auto arrive = [&] {
    std::lock_guard guard(mutex);
    most_running = std::max(most_running, ++running);
    changed.notify_all();
    return ++arrivals;
  };
  // Before the last bytes go out, so the client cannot have ended the transfer yet.
  auto leave = [&] {
    std::lock_guard guard(mutex);
    --running;
    changed.notify_all();
  };

  RunFixture f;
  Manifest manifest;
  for (std::size_t i = 0; i < 7; ++i) {
    const std::string content = "in place " + std::to_string(i);
    f.dir.write("game/" + numbered("valid", i), content);
    manifest.push_back(
        {numbered("valid", i), f.server.url("/never"), testing::md5_hex(content), content.size()});
  }

  const std::string long_path = f.next_path("long.dat");
  f.server.get(long_path, [&](const httplib::Request&, httplib::Response& response) {
    arrive();
    // The server calls this provider after the handler has returned, so it may refer only to
    // variables of the test itself, not to the handler's request or response.
    response.set_content_provider(long_content.size(), "application/octet-stream",
                                  [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset == 0) return sink.write(long_content.data(), 1000);
                                    {
                                      // The inner block gives the lock back before leave(), which
                                      // takes the same non-recursive mutex. The wait needs no time
                                      // limit of its own, because the test thread sets released
                                      // once its polling loop ends, at the latest after kGuard.
                                      std::unique_lock lock(mutex);
                                      changed.wait(lock, [&] { return released; });
                                    }
                                    leave();
                                    return sink.write(long_content.data() + offset,
                                                      long_content.size() - offset);
                                  });
  });
  manifest.push_back(
      {"long.dat", f.server.url(long_path), testing::md5_hex(long_content), long_content.size()});

  std::map<std::string, std::string> contents{{"long.dat", long_content}};
  for (std::size_t i = 0; i < 8; ++i) {
    std::string content = testing::pseudo_random_bytes(20'000 + i, static_cast<unsigned>(i));
    const std::string path = f.next_path(numbered("small", i));
    // Takes its own copy of content, because the original is moved into the map at the end of this
    // iteration.
    f.server.get(path, [&, content](const httplib::Request&, httplib::Response& response) {
      if (arrive() <= 5) {
        std::unique_lock lock(mutex);
        // Waits on the peak, not on running: the first handler to wake lowers running to 4, and
        // the others would then go on waiting for a fifth that has already left.
        changed.wait_for(lock, kGuard, [&] { return most_running >= 5; });
      }
      // The body is sent only after the handler returns, so the count drops before the client can
      // finish and start the next transfer. Leaving any later could show six running when only
      // five are.
      leave();
      response.set_content(content, "application/octet-stream");
    });
    manifest.push_back(
        {numbered("small", i), f.server.url(path), testing::md5_hex(content), content.size()});
    contents[numbered("small", i)] = std::move(content);
  }

  // Starts as a failure, so the check after the join can pass only on what the run itself
  // returned.
  Expected<void> result = fail("not finished");
  // The run gets its own thread because this one has to watch the timeline and release the long
  // transfer in the middle of the run.
  std::thread run([&] { result = f.run(manifest); });
  auto small_ones_completed = [&] {
    const auto out = f.timeline.out();
    return std::count_if(out.begin(), out.end(), [](const std::string& line) {
      return line.rfind("Completed: small", 0) == 0;
    });
  };
  const auto guard_end = std::chrono::steady_clock::now() + kGuard;
  // If the small files are stuck behind the long one, the loop gives up after kGuard and releases
  // it anyway; the order of completions below then shows the failure.
  while (small_ones_completed() < 8 && std::chrono::steady_clock::now() < guard_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  {
    // Set under the mutex, so a provider that has just found released false cannot miss the
    // notification before it goes to sleep.
    std::lock_guard guard(mutex);
    released = true;
  }
  changed.notify_all();
  // Must come before result is read and before any ASSERT that could return, since destroying a
  // thread that is still joinable ends the process.
  run.join();

  ASSERT_TRUE(result) << result.error();
  for (const auto& [name, content] : contents) {
    EXPECT_EQ(testing::read_file(f.dir / ("game/" + name)), content) << name;
  }
  const auto out = f.timeline.out();
  const std::vector<std::string> order = download_order(out);
  ASSERT_EQ(order.size(), 9u);
  EXPECT_EQ(order.front(), "long.dat");
  std::vector<std::string> completed;
  for (const auto& line : out) {
    if (line.rfind("Completed: ", 0) == 0) completed.push_back(line);
  }
  ASSERT_EQ(completed.size(), 9u);
  EXPECT_EQ(completed.back(), "Completed: long.dat (9/9)")
      << "the small files waited for the long one";
  // Exactly five: fewer means the places were not all used, more means the limit was broken.
  EXPECT_EQ(most_running, 5);
  expect_window_of_five(f, order);
}

// The first four requests send part of their body and hang. Then either the fifth gets a 404,
// or the fifth is served whole, which frees a place, and the sixth (started in it) gets the 404.
TEST(DownloadRunBatches, TheFirstFailureStopsTheRunningTransfersAndStartsNoFurtherOne) {
  struct Case {
    const char* label;
    // The 1-based arrival number of the request that gets the 404.
    int failing_arrival;
  };
  for (const Case& failure_case :
       {Case{"among the first five", 5}, Case{"after a place freed", 6}}) {
    SCOPED_TRACE(failure_case.label);
    // Declared before the fixture, whose server (stopped first) has handlers that use them.
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    int arrivals = 0;
    const std::string whole(1000, 'x');
    RunFixture f;
    // One handler serves all nine paths and decides by arrival, because which of the first five
    // concurrent requests arrives fifth is not fixed.
    f.server.raw().Get(R"(/hang/(\d+))", [&](const httplib::Request&, httplib::Response& response) {
      int arrival;
      {
        std::lock_guard guard(mutex);
        arrival = ++arrivals;
      }
      if (arrival == failure_case.failing_arrival) {
        response.status = 404;
        return;
      }
      // Reached only when the sixth request is the one to fail; otherwise arrival 5 has already
      // been answered with the 404.
      if (arrival == 5) {
        response.set_content(whole, "application/octet-stream");
        return;
      }
      response.set_content_provider(whole.size(), "application/octet-stream",
                                    [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // Sends 100 of the 1000 announced bytes and then holds.
                                      // Since released is set only after the run returns, the run
                                      // has to abandon these transfers by itself; returning false
                                      // afterwards breaks off the response.
                                      if (offset == 0) return sink.write(whole.data(), 100);
                                      std::unique_lock lock(mutex);
                                      released_cv.wait_for(lock, kGuard, [&] { return released; });
                                      return false;
                                    });
    });
    Manifest manifest;
    for (std::size_t i = 0; i < 9; ++i) {
      manifest.push_back({numbered("big", i), f.server.url("/hang/" + std::to_string(i)),
                          testing::md5_hex(whole), whole.size()});
    }

    auto result = f.run(manifest);
    {
      // Done before any ASSERT can leave the test, so the held handlers end at once and do not
      // keep the server waiting until kGuard when the fixture is destroyed.
      std::lock_guard guard(mutex);
      released = true;
    }
    released_cv.notify_all();

    ASSERT_FALSE(result);
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(result.error(), match,
                         std::regex(R"(Server error downloading (big\d\.dat): 404 Not Found)")))
        << result.error();
    const std::string failed = match[1];
    const auto started = static_cast<std::size_t>(failure_case.failing_arrival);
    EXPECT_EQ(f.timeline.requests().size(), started);
    // The digit after "big" is the manifest index: "big7.dat" leads to manifest[7].
    const std::string url = manifest[std::stoul(failed.substr(3, 1))].url;
    // Exactly two lines, so the transfers that were stopped must not report errors of their own.
    EXPECT_THAT(f.timeline.err(),
                ElementsAre("Server error for " + failed + ": 404 Not Found (URL: " + url + ")",
                            "Download error: " + result.error()));
    EXPECT_FALSE(f.timeline.has_out("All files downloaded successfully!"));
    const auto order = download_order(f.timeline.out());
    ASSERT_EQ(order.size(), 9u);
    std::size_t whole_files = 0;
    for (std::size_t i = 0; i < started; ++i) {
      if (order[i] == failed) {
        EXPECT_FALSE(std::filesystem::exists(f.dir / ("game/" + order[i])));
      } else {
        std::error_code not_created;  // a transfer stopped before its head has no file
        const auto size = std::filesystem::file_size(f.dir / ("game/" + order[i]), not_created);
        // A file of 1000 bytes is the one served whole. Any other file that exists can hold at
        // most the 100 bytes its handler sent.
        if (!not_created && size == whole.size()) {
          ++whole_files;
        } else if (!not_created) {
          EXPECT_LE(size, 100u) << order[i];
        }
      }
    }
    // 0 when the fifth request fails, 1 when the sixth does, because the fifth was then served in
    // full.
    EXPECT_EQ(whole_files, started - 5);
    // Entries beyond the last started position must have left neither a console line nor a file.
    for (std::size_t i = started; i < order.size(); ++i) {
      EXPECT_FALSE(f.timeline.has_out("Downloading: " + order[i]));
      EXPECT_FALSE(std::filesystem::exists(f.dir / ("game/" + order[i])));
    }
  }
}

TEST(DownloadRunBatches, ASecondRunOnTheSameDirectoryIsRefusedWhileTheFirstRuns) {
  RunFixture f;
  const std::string slow_path = f.next_path("slow.dat");
  f.server.stall_before_head(slow_path);
  const Manifest manifest{{"slow.dat", f.server.url(slow_path), testing::md5_hex(""), 0}};

  Expected<void> first;
  std::thread first_run([&] { first = f.run(manifest); });
  // Without this wait the second run could begin before the first is under way, and there would be
  // nothing to refuse it.
  f.server.wait_for_stalled(1);

  // The added slash spells the same directory differently, so comparing the paths as plain text
  // would not be enough to refuse it. The message quotes the path as this caller gave it.
  auto second = download_files(f.install_dir + "/", manifest, f.fake.services);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "A download is already running for '" + f.install_dir +
                                "/'; wait for it to finish before starting another");
  EXPECT_THAT(f.timeline.err(), ElementsAre("ERROR: " + second.error()));

  // Has to come before the join, because the first run cannot finish while its only response is
  // held.
  f.server.release_stalls();
  first_run.join();
  EXPECT_TRUE(first) << first.error();
  EXPECT_TRUE(f.run(manifest));  // the directory is free again
}

}  // namespace
}  // namespace drovanta
