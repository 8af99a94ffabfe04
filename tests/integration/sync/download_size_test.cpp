// An entry's size only feeds the totals: files longer or shorter than it install, while a body
// far past it, or one that would fill the disk, is stopped with a clear message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "published/block_index.h"
#include "run_fixture.h"
#include "support/md5.h"
#include "support/range_file.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using testing::patterned;
using testing::RangeFile;
using testing::RunFixture;
using ::testing::StartsWith;

constexpr std::size_t kMiB = 1024 * 1024;

std::uint64_t payload_number(const testing::RecordedEvent& event, const char* key) {
  return event.payload[key].get<std::uint64_t>();
}

TEST(DownloadSize, AnEntryLongerOrShorterThanItsFileInstallsAndTheTotalsSayWhatWasWritten) {
  struct Case {
    const char* label;
    std::size_t content;
    std::uint64_t stated;
  };
  const std::vector<Case> cases = {
      {"stated 1 byte for 12000", 12000, 1},
      {"stated 0 bytes", 5000, 0},
      {"stated larger than the file", 12000, 100000},
      {"stated 1 MiB for 3 MiB", 3 * kMiB, kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunFixture f;
    Manifest manifest;
    std::uint64_t stated = 0;
    std::uint64_t written = 0;
    // Fifteen honest files around the one whose size is wrong: the run writes them all.
    for (int i = 0; i < 16; ++i) {
      const std::string name = "file" + std::to_string(i) + ".dat";
      FileManifest entry = f.served(name, i == 7 ? patterned(c.content) : patterned(100 + i, 3));
      if (i == 7) entry.size = c.stated;
      stated += entry.size;
      written += i == 7 ? c.content : 100 + i;
      manifest.push_back(entry);
    }

    auto result = f.run(manifest);

    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(fs::file_size(f.dir / "game/file7.dat"), c.content);
    EXPECT_TRUE(f.fake.dialogs.boxes.empty());
    const auto progress = f.events("download-progress");
    ASSERT_FALSE(progress.empty());
    for (const auto& event : progress) {
      EXPECT_EQ(payload_number(event, "total_bytes_to_download"), stated);
    }
    EXPECT_EQ(payload_number(progress.back(), "total_downloaded_bytes"), written);
  }
}

// A file longer than its entry says is continued by Range all the same: the length the server
// names is the file's, not the entry's.
TEST(DownloadSize, AFileLongerThanItsEntryIsContinuedAfterAReset) {
  const std::size_t size = 3 * kMiB;
  RunFixture f;
  f.options.retry = RetryPolicy{3, std::chrono::milliseconds(10)};
  RangeFile file(f.server, f.next_path("a.bin"), "a.bin", patterned(size),
                 {testing::cut_at(2 * kMiB), {}});
  FileManifest entry = file.entry();
  entry.size = 1000;

  ASSERT_TRUE(f.run({entry}));

  EXPECT_EQ(testing::md5_hex(testing::read_file(f.dir / "game/a.bin")), entry.md5);
  const auto requests = file.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1].range, StartsWith("bytes="));
  EXPECT_NE(requests[1].range, "bytes=0-");
  EXPECT_LE(file.bytes_sent(), size + 256 * 1024);
  EXPECT_EQ(payload_number(f.events("download-progress").back(), "total_downloaded_bytes"), size);
}

// A server that does not stop is stopped past twice the entry's size or 64 MiB more, whichever
// is larger; what it wrote is removed, and an announced length is refused before the old file
// is touched.
TEST(DownloadSize, ABodyFarPastItsEntryIsStoppedAndRemoved) {
  constexpr std::uint64_t kEndless = 200 * kMiB;
  const std::string block(64 * 1024, 'z');
  struct Case {
    const char* label;
    bool announces_length;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"with a length", true, "The server announced 209715200 bytes for a.bin"},
      {"chunked", false, "The server sent at least "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunFixture f;
    f.options.retry = RetryPolicy{3, std::chrono::milliseconds(10)};
    f.dir.write("game/a.bin", "old");
    const std::string path = f.next_path("a.bin");
    f.server.raw().Get(path, [&](const httplib::Request&, httplib::Response& reply) {
      auto provider = [&block](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= kEndless) return false;
        return sink.write(block.data(), block.size());
      };
      if (c.announces_length) {
        reply.set_content_provider(
            kEndless, "application/octet-stream",
            [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              return provider(offset, sink);
            });
      } else {
        reply.set_chunked_content_provider("application/octet-stream", provider);
      }
    });
    const FileManifest other = f.served("b.bin", "fine");

    auto result = f.run({other, {"a.bin", f.server.url(path), testing::md5_hex("x"), 1000}});

    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), AllOf(StartsWith(c.message), HasSubstr(" bytes for a.bin"),
                                      HasSubstr("whose manifest size is 1000 bytes"),
                                      HasSubstr("(at most 67109864 are accepted)")));
    if (c.announces_length) {
      EXPECT_EQ(testing::read_file(f.dir / "game/a.bin"), "old");
    } else {
      EXPECT_THAT(result.error(), HasSubstr("; the partial file was removed"));
      EXPECT_FALSE(fs::exists(f.dir / "game/a.bin"));
    }
    // Given up at once: the server would answer the same again.
    EXPECT_EQ(f.timeline.requests().size(), 2u);
  }
}

// A tmpfs of its own stands for a disk that fills up. Mounting needs root: elsewhere the test
// is skipped.
struct SmallVolume {
  fs::path path;
  bool mounted = false;
  SmallVolume(fs::path where, const std::string& size) : path(std::move(where)) {
    fs::create_directories(path);
    mounted = std::system(
                  ("mount -t tmpfs -o size=" + size + " tmpfs '" + path.string() + "' 2>/dev/null")
                      .c_str()) == 0;
  }
  ~SmallVolume() {
    if (mounted) (void)std::system(("umount '" + path.string() + "'").c_str());
  }
  std::uint64_t available() const { return fs::space(path).available; }
};

// A body that no bound catches stops before the disk is full, saying which file and which
// folder; without the reserve, the disk's own error says the same.
TEST(DownloadSize, WritingStopsBeforeTheDiskIsFull) {
  struct Case {
    const char* label;
    std::uint64_t reserve;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"with a reserve", 2 * kMiB, "Stopped writing a.bin: the disk of '"},
      {"without one", 0, "Error writing a.bin in '"},
  };
  const std::string block(64 * 1024, 'z');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunFixture f;
    f.options.disk_reserve = c.reserve;
    SmallVolume volume(f.dir / "game", "8m");
    if (!volume.mounted) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string path = f.next_path("a.bin");
    f.server.raw().Get(path, [&](const httplib::Request&, httplib::Response& reply) {
      reply.set_chunked_content_provider("application/octet-stream",
                                         [&block](std::size_t offset, httplib::DataSink& sink) {
                                           if (offset >= 64 * kMiB) return false;
                                           return sink.write(block.data(), block.size());
                                         });
    });

    // Stated at 4 MiB, the body may run to 68 MiB: far more than the volume holds.
    auto result = f.run({{"a.bin", f.server.url(path), testing::md5_hex("x"), 4 * kMiB}});

    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith(c.message + f.install_dir + "'"));
    if (c.reserve > 0) {
      EXPECT_THAT(result.error(), HasSubstr("the launcher leaves 2 MB free"));
      EXPECT_GE(volume.available(), c.reserve);
    } else {
      EXPECT_THAT(result.error(), HasSubstr("No space left on device"));
    }
  }
}

// A large old file stays until its new copy is whole, so the check before the transfers counts
// the new copy in full.
TEST(DownloadSize, TheSpaceCheckCountsTheNewCopyBesideAnOldOne) {
  RunFixture f;
  f.options.disk_reserve = kMiB;
  SmallVolume volume(f.dir / "game", "8m");
  if (!volume.mounted) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string old_content(kDefaultBlockThreshold + kMiB, 'o');
  f.dir.write("game/big.bin", old_content);
  const FileManifest entry = f.served("big.bin", patterned(kDefaultBlockThreshold + kMiB));

  auto result = f.run({entry});

  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), AllOf(StartsWith("Not enough disk space for the download in '"),
                                    HasSubstr("it needs 5.00 MB more, but only "),
                                    HasSubstr("(the launcher keeps 1 MB of the disk free)")));
  EXPECT_TRUE(testing::read_file(f.dir / "game/big.bin") == old_content);
  EXPECT_TRUE(f.timeline.requests().empty());
}

}  // namespace
}  // namespace drovanta
