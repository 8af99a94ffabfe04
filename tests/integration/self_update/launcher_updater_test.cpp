/*
 * Checks what the launcher's updater fetches, announces and refuses, depending on the release a
 * signed document offers. The fixture serves the document, its signature and the program bytes
 * from a local server, and an updater built on it is asked for its notice. The result is read from
 * that notice, the pending file beside the program, the recorded events and the number of
 * requests. The cases differ in the published version, the key, the player's setting and whether
 * the program's folder takes new files.
 */
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <mutex>
#include <string>

#include "self_update/launcher_updater.h"
#include "support/environment.h"
#include "support/fake_services.h"
#include "support/minisign_signer.h"
#include "support/scratch_dir.h"
#include "support/sha256.h"
#include "support/test_http_server.h"

namespace drovanta {
namespace {

using testing::EnvironmentOverride;
using testing::sha256_of;

const std::string kNewProgram = "the bytes of launcher 99.0.0";

// The updater of the launcher's command table, for a program in a scratch folder, with its source
// set through the environment as the end-to-end tests set it, against a server that counts what
// it is asked.
class LauncherUpdaterTest : public ::testing::Test {
 protected:
  // Starts from release 0.0.1, which is not newer than the launcher. The handlers pick the body
  // when a request arrives, so a later publish() takes effect without registering them again.
  // Fetching the program itself is not counted in requests_.
  LauncherUpdaterTest() {
    fakes_.paths.data_dir = dir_ / "app-data";
    std::filesystem::create_directories(fakes_.paths.data_dir);
    publish("0.0.1");
    for (const char* path : {"/release.json", "/release.json.minisig"}) {
      server_.raw().Get(path, [this, path](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        const std::string& body = std::string(path).ends_with(".minisig") ? signature_ : document_;
        ++requests_;
        response.set_content(body, "application/json");
      });
    }
    server_.serve("/launcher-99.0.0", 200, kNewProgram);
  }

  // Replaces document and signature under one lock, so a handler never reads a string while it is
  // being changed. The signature covers the exact text that is served, so it has to be made after
  // the document.
  void publish(const std::string& version) {
    ReleaseDocument release{version, "https://example.org/launcher", {}, {}};
    ReleaseAsset executable{server_.url("/launcher-99.0.0"), kNewProgram.size(),
                            sha256_of(kNewProgram)};
    // Both systems get the same asset, so the tests expect the same bytes wherever they run.
    release.linux = executable;
    release.windows = executable;
    std::lock_guard lock(mutex_);
    document_ = release_document_json(release);
    signature_ = signer_.sign(document_);
  }

  // Asks as the page does, and waits for the check to end.
  UpdateNotice ask(LauncherUpdater& updater) {
    // The first call only sets the check going and its answer is dropped; the second, after the
    // background tasks have ended, returns the outcome.
    updater.notice(fakes_.services);
    fakes_.tasks.join_all();
    return updater.notice(fakes_.services);
  }

  LauncherUpdater updater_for(const std::filesystem::path& program) {
    return LauncherUpdater(downloads_, LaunchedAs{program, {}, dir_.path()});
  }

  // Members are initialised in this order: signer_ and server_ must come before url_ and key_,
  // whose values are taken from them.
  testing::TestSigner signer_;
  testing::TestHttpServer server_;
  testing::ScratchDir dir_;
  testing::FakeServices fakes_;
  std::shared_ptr<DownloadControl> downloads_ = std::make_shared<DownloadControl>();
  std::mutex mutex_;
  std::string document_;
  std::string signature_;
  // Atomic because the server's handlers raise it while the tests read it without the mutex.
  std::atomic<int> requests_{0};
  EnvironmentOverride automation_{"DROVANTA_AUTOMATION", "1"};
  EnvironmentOverride url_{"DROVANTA_RELEASE_URL", server_.url("/release.json")};
  EnvironmentOverride key_{"DROVANTA_RELEASE_PUBLIC_KEY", signer_.public_key_line()};
  LauncherFiles files_{dir_ / "drovanta-launcher"};
};

TEST_F(LauncherUpdaterTest, ANewerReleaseIsFetchedBesideTheProgramAndAnnounced) {
  publish("99.0.0");
  auto updater = updater_for(files_.program);
  const UpdateNotice notice = ask(updater);
  EXPECT_EQ(notice.kind, UpdateNotice::Kind::Ready);
  EXPECT_EQ(notice.version, "99.0.0");
  EXPECT_EQ(testing::read_file(files_.pending()), kNewProgram);
  const auto events = fakes_.events.snapshot();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "launcher-update");
  EXPECT_EQ(events[0].payload, Json({{"state", "ready"}, {"version", "99.0.0"}}));

  // Never while a download runs.
  auto run = downloads_->begin_run();
  // The update is ready at this point, so the run held on the shared downloads_ is what makes the
  // restart fail.
  auto restarted = updater.restart(fakes_.services);
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error(), "A download is running");
}

TEST_F(LauncherUpdaterTest, ACurrentLauncherAsksForTheDocumentAndItsSignatureOnly) {
  auto updater = updater_for(files_.program);
  EXPECT_EQ(ask(updater).kind, UpdateNotice::Kind::None);
  EXPECT_EQ(requests_, 2);
  EXPECT_TRUE(fakes_.events.snapshot().empty());
  EXPECT_FALSE(std::filesystem::exists(files_.pending()));
}

TEST_F(LauncherUpdaterTest, NoKeyOrAPlayerWhoTurnedUpdatesOffMeansNoRequest) {
  publish("99.0.0");
  {
    // Sits in its own block so that it has ended before the second half, where the player's
    // setting alone must stop the requests.
    EnvironmentOverride no_key("DROVANTA_RELEASE_PUBLIC_KEY", "");
    auto updater = updater_for(files_.program);
    EXPECT_EQ(ask(updater).kind, UpdateNotice::Kind::None);
  }
  testing::write_file(fakes_.paths.data_dir / "launcher_config.json",
                      R"({"install_directory": null, "launcher_updates": false})");
  auto turned_off = updater_for(files_.program);
  EXPECT_EQ(ask(turned_off).kind, UpdateNotice::Kind::None);
  // Covers both halves, since the count is never reset.
  EXPECT_EQ(requests_, 0);
  EXPECT_FALSE(std::filesystem::exists(files_.pending()));
}

TEST_F(LauncherUpdaterTest, RestartOrThePageWithoutAnUpdateIsRefused) {
  auto updater = updater_for(files_.program);
  auto restarted = updater.restart(fakes_.services);
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error(), "No launcher update is ready");
  EXPECT_FALSE(updater.open_page(fakes_.services));
}

#ifdef __linux__
// Sets or clears the folder's immutable flag, which even root cannot write past (root passes
// permission bits, and the tests run as root); false where the file system has no such flag.
bool set_immutable(const std::filesystem::path& dir, bool on) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first so that the folder's other flags are kept; if reading fails,
  // nothing is written.
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// An administrator's install: nothing is fetched, and the page is offered instead.
TEST_F(LauncherUpdaterTest, AFolderThatTakesNoFileGetsThePageInsteadOfAFetch) {
  publish("99.0.0");
  const auto folder = dir_ / "program";
  std::filesystem::create_directories(folder);
  // Must be written before the flag is set, as the folder takes no new entry afterwards.
  testing::write_file(folder / "drovanta-launcher", "the running launcher");
  if (!set_immutable(folder, true)) GTEST_SKIP() << "no immutable flag on this file system";
  auto updater = updater_for(folder / "drovanta-launcher");
  const UpdateNotice notice = ask(updater);
  // Cleared before the checks, because an immutable folder could not be removed with the scratch
  // folder, and a failed ASSERT would leave the test early.
  set_immutable(folder, false);
  EXPECT_EQ(notice.kind, UpdateNotice::Kind::Available);
  EXPECT_EQ(notice_json(notice), Json({{"state", "available"},
                                       {"version", "99.0.0"},
                                       {"page", "https://example.org/launcher"}}));
  // The one entry is the program written above, so neither a pending file nor a partial one was
  // left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  auto opened = updater.open_page(fakes_.services);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(fakes_.links.opened, std::vector<std::string>{"https://example.org/launcher"});
}
#endif

}  // namespace
}  // namespace drovanta
