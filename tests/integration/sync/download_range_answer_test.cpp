// Answers to a resume that continue nothing (416, a range or a length other than the one asked
// for) start the file over in the same attempt: never a failure, never a wrong file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "support/md5.h"
#include "support/range_file.h"
#include "sync/records/transfer_journal.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::patterned;
using testing::RunFixture;
using ::testing::StartsWith;

// The Range header of every request, in order.
struct SeenRanges {
  std::mutex mutex;
  std::vector<std::string> ranges;
  void add(const httplib::Request& request) {
    std::lock_guard guard(mutex);
    ranges.push_back(request.get_header_value("Range"));
  }
  std::vector<std::string> all() {
    std::lock_guard guard(mutex);
    return ranges;
  }
};

// The server library answers Range itself, as a file server does: a range past the end gets
// its own 416 Range Not Satisfiable.
TEST(DownloadRangeAnswer, AResumeAnswered416OrClaimingTheWholeFileStartsOver) {
  const std::string content = patterned(70000);
  std::string damaged = content;
  damaged[100] ^= 1;
  damaged[60000] ^= 1;
  struct Case {
    const char* label;
    std::uint64_t stated;  // the entry's size
    std::vector<std::string> ranges;
  };
  const std::vector<Case> cases = {
      // Every byte on disk, two of them wrong: nothing is asked by Range.
      {"a record of the whole file", content.size(), {""}},
      // The entry claims more than the file has: the server's 416 starts it over.
      {"a record past the file's end", 100000, {"bytes=70000-", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunFixture f;
    f.options.retry = RetryPolicy{3, std::chrono::milliseconds(10)};
    SeenRanges seen;
    const std::string path = f.next_path("Données/été.dat");
    f.server.raw().Get(path, [&](const httplib::Request& request, httplib::Response& reply) {
      seen.add(request);
      reply.set_header("ETag", "\"v1\"");
      reply.set_content(content, "application/octet-stream");
    });
    const FileManifest entry{"Données/été.dat", f.server.url(path), testing::md5_hex(content),
                             c.stated};
    f.dir.write("game/Données/été.dat", damaged);
    TransferJournal::load(f.dir / "app-data", f.install_dir)
        .record(entry.name, {entry.url, entry.size, "\"v1\"", damaged.size()});

    auto result = f.run({entry});

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(testing::read_file(f.dir / "game/Données/été.dat") == content);
    EXPECT_EQ(seen.all(), c.ranges);
    EXPECT_TRUE(f.fake.dialogs.boxes.empty());
    // In the same attempt: no retry was spent on it.
    for (const auto& line : f.timeline.err()) EXPECT_THAT(line, Not(StartsWith("Attempt failed")));
    // The next run finds nothing to continue.
    EXPECT_FALSE(TransferJournal::load(f.dir / "app-data", f.install_dir).partial(entry));
  }
}

// A 206 for another stretch or another file is never written as the file: the file starts over
// with a plain request, and a server that does it twice is asked for whole files only.
TEST(DownloadRangeAnswer, A206ThatIsNotTheAskedRangeStartsTheFileOver) {
  const std::size_t size = 1024 * 1024;
  const std::string content = patterned(size);
  struct Case {
    const char* label;
    std::string content_range;  // what a Range request is answered with
    int cut_plain_answers;      // plain answers that break off halfway
    std::vector<std::string> ranges;
  };
  const std::string half = std::to_string(size / 2);
  const std::string whole = std::to_string(size);
  const std::string last = std::to_string(size - 1);
  const std::vector<Case> cases = {
      {"another start", "bytes 1000-" + last + "/" + whole, 1, {"", "bytes=" + half + "-", ""}},
      {"another length",
       "bytes " + half + "-" + last + "/" + whole + "0",
       1,
       {"", "bytes=" + half + "-", ""}},
      {"twice",
       "bytes 1000-" + last + "/" + whole,
       3,
       {"", "bytes=" + half + "-", "", "bytes=" + half + "-", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunFixture f;
    f.options.retry = RetryPolicy{6, std::chrono::milliseconds(10)};
    SeenRanges seen;
    int plain_answers = 0;
    const std::string path = f.next_path("a.bin");
    f.server.raw().Get(path, [&](const httplib::Request& request, httplib::Response& reply) {
      seen.add(request);
      // This route answers ranges itself; the server library would otherwise slice the body.
      const_cast<httplib::Request&>(request).ranges.clear();
      reply.set_header("ETag", "\"v1\"");
      if (request.has_header("Range")) {
        // The body holds the bytes the header names.
        reply.status = 206;
        reply.set_header("Content-Range", c.content_range);
        reply.set_content(content.substr(std::stoul(c.content_range.substr(6))),
                          "application/octet-stream");
        return;
      }
      if (++plain_answers > c.cut_plain_answers) {
        reply.set_content(content, "application/octet-stream");
        return;
      }
      reply.set_content_provider(
          size, "application/octet-stream",
          [&content, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset >= size / 2) return false;
            return sink.write(content.data(), size / 2);
          });
    });
    const FileManifest entry{"a.bin", f.server.url(path), testing::md5_hex(content), size};

    auto result = f.run({entry});

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(testing::read_file(f.dir / "game/a.bin") == content);
    EXPECT_TRUE(f.fake.dialogs.boxes.empty());
    EXPECT_EQ(seen.all(), c.ranges);
    EXPECT_THAT(f.timeline.err(),
                ::testing::Contains(StartsWith("Cannot continue a.bin from byte " + half + ": ")));
  }
}

}  // namespace
}  // namespace drovanta
