#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "self_update/launcher_updater.h"
#include "support/environment.h"
#include "support/fake_services.h"
#include "support/minisign_signer.h"
#include "support/scratch_dir.h"
#include "support/test_http_server.h"

namespace drovanta {
namespace {

using testing::EnvironmentOverride;

// The updater in the launcher's command table, with its source set through the environment as
// the end-to-end tests set it, against a server that counts what it is asked.
class LauncherUpdaterTest : public ::testing::Test {
 protected:
  LauncherUpdaterTest() {
    fakes_.paths.data_dir = dir_.path();
    const std::string document = R"({"version": "0.0.1", "linux": {"url": "http://127.0.0.1:1/x",)"
                                 R"( "size": 1, "sha256": ")" +
                                 std::string(64, 'a') + "\"}}";
    for (const auto& [path, body] : {std::pair{"/release.json", document},
                                     std::pair{"/release.json.minisig", signer_.sign(document)}}) {
      server_.raw().Get(path, [this, body](const httplib::Request&, httplib::Response& response) {
        ++requests_;
        bytes_ += body.size();
        response.set_content(body, "application/json");
      });
    }
  }

  // Asks as the page does, and waits for the check to end.
  UpdateNotice ask() {
    updater_.notice(fakes_.services);
    fakes_.tasks.join_all();
    return updater_.notice(fakes_.services);
  }

  testing::TestSigner signer_;
  testing::TestHttpServer server_;
  testing::ScratchDir dir_;
  testing::FakeServices fakes_;
  std::atomic<int> requests_{0};
  std::atomic<std::size_t> bytes_{0};
  EnvironmentOverride automation_{"DROVANTA_AUTOMATION", "1"};
  EnvironmentOverride url_{"DROVANTA_RELEASE_URL", server_.url("/release.json")};
  LauncherUpdater updater_{std::make_shared<DownloadControl>(), {}};
};

TEST_F(LauncherUpdaterTest, ACurrentLauncherAsksForTheDocumentAndItsSignatureOnly) {
  EnvironmentOverride key("DROVANTA_RELEASE_PUBLIC_KEY", signer_.public_key_line());
  EXPECT_EQ(ask().kind, UpdateNotice::Kind::None);
  EXPECT_EQ(requests_, 2);
  EXPECT_TRUE(fakes_.events.snapshot().empty());
}

TEST_F(LauncherUpdaterTest, NoKeyOrAPlayerWhoTurnedUpdatesOffMeansNoRequest) {
  {
    EnvironmentOverride key("DROVANTA_RELEASE_PUBLIC_KEY", "");
    EXPECT_EQ(ask().kind, UpdateNotice::Kind::None);
  }
  LauncherUpdater turned_off{std::make_shared<DownloadControl>(), {}};
  EnvironmentOverride key("DROVANTA_RELEASE_PUBLIC_KEY", signer_.public_key_line());
  testing::write_file(dir_ / "launcher_config.json",
                      R"({"install_directory": null, "launcher_updates": false})");
  turned_off.notice(fakes_.services);
  fakes_.tasks.join_all();
  EXPECT_EQ(requests_, 0);
}

TEST_F(LauncherUpdaterTest, RestartWithoutAReadyUpdateIsRefused) {
  auto restarted = updater_.restart(fakes_.services);
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error(), "No launcher update is ready");
  EXPECT_FALSE(updater_.open_page(fakes_.services));
}

}  // namespace
}  // namespace drovanta
