#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "integration/sync/run_fixture.h"
#include "platform/directory_lock.h"
#include "sync/verify_files.h"

// Runs against servers that stall, manifests with hostile names, special files at game paths
// and a second launcher process: each must end with a clear message, never hang, and never
// touch anything outside the installation.
namespace drovanta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RunFixture;
using ::testing::StartsWith;

constexpr HttpTimeouts kQuickTimeouts{std::chrono::seconds(30), std::chrono::seconds(1)};

TEST(DownloadRunHostile, AStalledServerFailsTheRunAndFreesTheDirectory) {
  struct Case {
    const char* label;
    std::function<void(RunFixture&, const std::string& path)> arrange;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"silent before the head",
       [](RunFixture& f, const std::string& path) { f.server.stall_before_head(path); },
       "Failed to download a.bin: "},
      {"silent in the body",
       [](RunFixture& f, const std::string& path) { f.server.stall_mid_body(path, "half", 100); },
       "Error reading chunk: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunFixture f;
    const std::string path = f.next_path("a.bin");
    c.arrange(f, path);

    f.options.timeouts = kQuickTimeouts;
    auto result = f.run({{"a.bin", f.server.url(path), "x", 100}});

    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith(c.prefix));
    EXPECT_THAT(result.error(), HasSubstr("Operation too slow"));
    EXPECT_THAT(f.timeline.err(), ElementsAre("Download error: " + result.error()));
    // The directory is free for the next run.
    f.server.release_stalls();
    EXPECT_TRUE(f.run({f.served("b.bin", "content")}));
  }
}

// Names are judged before any path is formed: nothing outside is examined, read or written.
TEST(DownloadRunHostile, NamesLeadingOutsideAreNeverLookedAt) {
  RunFixture f;
  f.dir.write("outside.txt", "abc");
  const std::vector<std::string> names = {"../outside.txt",       "../../../../../../dev/zero",
                                          "/etc/hostname",        "..\\outside.txt",
                                          "C:\\Windows\\win.ini", "sub/C:outside.txt"};
  Manifest hostile;
  for (const auto& name : names)
    hostile.push_back({name, f.server.url("/x"), testing::md5_hex("abc"), 3});

  for (const FileStatus& status : verify_files(f.install_dir, hostile)) {
    SCOPED_TRACE(status.name);
    EXPECT_FALSE(status.exists);
    EXPECT_FALSE(status.valid);
    EXPECT_TRUE(status.needs_download);
  }

  for (const auto& entry : hostile) {
    SCOPED_TRACE(entry.name);
    auto result = f.run({f.served("fine.bin", "fine"), entry});
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith("Refusing file name \"" + entry.name + "\""));
    EXPECT_THAT(f.timeline.err().back(), "ERROR: " + result.error());
  }
  EXPECT_TRUE(f.timeline.requests().empty());
  EXPECT_TRUE(f.fake.events.snapshot().empty());
  EXPECT_FALSE(fs::exists(path_from_utf8(f.install_dir)))
      << "nothing is written, not even the directory";
  EXPECT_EQ(testing::read_file(f.dir / "outside.txt"), "abc");
}

// FIFOs, sockets, devices and links: the POSIX side of the same rules.
#ifndef _WIN32
void make_fifo(const fs::path& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
}

void make_socket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);  // the socket file stays
}

// Anything but a regular file at a game's path is "not valid" without blocking, and the
// transfer refuses to write into it.
TEST(DownloadRunHostile, SpecialFilesAreNeitherReadNorWritten) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> arrange;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"named pipe", make_fifo, "Is a named pipe, not a regular file"},
      {"link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "Is a device, not a regular file"},
      {"socket", make_socket, "Is a socket, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunFixture f;
    fs::create_directories(f.install_dir);
    // Socket paths are short; the scratch directory's name keeps this one within bounds.
    c.arrange(fs::path(f.install_dir) / "a.bin");
    const FileManifest entry = f.served("a.bin", "content");

    const auto statuses = verify_files(f.install_dir, {entry});
    EXPECT_TRUE(statuses[0].exists);
    EXPECT_FALSE(statuses[0].valid);

    auto result = f.run({entry});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to create file a.bin: " + c.cause);
    EXPECT_TRUE(f.timeline.has_out("✗ Cannot verify: a.bin"));
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(fs::path(f.install_dir) / "a.bin")));
  }
}

// The folder's own error is the cause shown, not the later one of creating the file in it
// (which would say "No such file or directory" here).
TEST(DownloadRunHostile, AFolderThatCannotBeCreatedIsReportedWithItsOwnError) {
  RunFixture f;
  fs::create_directories(f.install_dir);
  fs::create_symlink(f.dir / "nowhere" / "maps", fs::path(f.install_dir) / "maps");
  auto result = f.run({f.served("maps/tile.dat", "tile")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to create file maps/tile.dat: " +
                                std::make_error_code(std::errc::file_exists).message());
  EXPECT_THAT(f.timeline.err(), ElementsAre(result.error(), "Download error: " + result.error()));
}

#endif  // _WIN32

// Lets the held directory go.
using Release = std::function<void()>;

// This launcher process holds the directory; letting go drops its lock.
void hold_here(const fs::path& game, Release& release) {
  auto lock =
      std::make_shared<Expected<std::optional<DirectoryLock>>>(DirectoryLock::try_lock(game));
  ASSERT_TRUE(*lock && **lock);
  release = [lock] { (*lock)->reset(); };
}

#ifndef _WIN32
// A second launcher process holds the directory until it is killed; it also ends when this
// process does, so a failed check leaves no holder behind.
void hold_in_another_process(const fs::path& game, Release& release) {
  int ready[2];
  int stay[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stay), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(stay[1]);
    auto lock = DirectoryLock::try_lock(game);
    char held = lock && *lock ? 1 : 0;
    (void)!write(ready[1], &held, 1);
    (void)!read(stay[0], &held, 1);  // until killed, or until the test process is gone
    _exit(0);
  }
  close(ready[1]);
  close(stay[0]);
  release = [holder, stay = stay[1]] {
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    close(stay);
  };
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 1);
}
#endif

// A launcher holding the directory, this one or another process, refuses the run while it holds
// it: the directory is known by what it is, not by the text naming it. Once let go (a process
// that dies lets go too), the run goes ahead.
TEST(DownloadRunHostile, AHeldDirectoryRefusesTheRunWhateverPathNamesIt) {
  struct Holder {
    const char* label;
    void (*hold)(const fs::path&, Release&);
  };
  std::vector<Holder> holders = {{"this process", hold_here}};
#ifndef _WIN32
  holders.push_back({"another process", hold_in_another_process});
#endif
  for (const auto& holder : holders) {
    SCOPED_TRACE(holder.label);
    testing::ScratchDir scratch;
    const fs::path game = scratch / "game";
    fs::create_directories(game / "sub");
    const std::string text = utf8_from_path(game);
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    std::vector<std::string> names = {text, text + separator, utf8_from_path(game / "sub" / ".."),
                                      utf8_from_path(game / "."),
                                      utf8_from_path(game / "." / "missing" / "..")};
#ifndef _WIN32
    fs::create_directory_symlink(game, scratch / "alias");
    names.push_back(utf8_from_path(scratch / "alias") + "/");
#endif
    Release release;
    ASSERT_NO_FATAL_FAILURE(holder.hold(game, release));

    // Made after the fork: the holder keeps no copy of the server.
    RunFixture f;
    const FileManifest entry = f.served("a.bin", "content");
    for (const std::string& same : names) {
      SCOPED_TRACE(same);
      auto refused = download_files(same, {entry}, f.fake.services);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), "A download is already running for '" + same +
                                     "'; wait for it to finish before starting another");
    }
    EXPECT_TRUE(f.timeline.requests().empty());
    EXPECT_FALSE(fs::exists(game / "a.bin"));

    release();
    auto after = download_files(text, {entry}, f.fake.services);
    EXPECT_TRUE(after) << after.error();
    EXPECT_EQ(testing::read_file(game / "a.bin"), "content");
  }
}

}  // namespace
}  // namespace drovanta
