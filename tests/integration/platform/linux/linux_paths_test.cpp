/*
 * Checks which folders the launcher derives from the environment and that its config file lands in
 * the data folder. The path tests are tables: each row sets the variables, makes a new LinuxPaths
 * and compares the whole path. Where HOME cannot be used, the expected value is built from the
 * user's password database entry, so the results hold for whoever runs the tests.
 */
#include "platform/linux/linux_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "integration/platform/linux/scratch.h"
#include "settings/launcher_config.h"
#include "support/capture_diag.h"
#include "support/environment.h"

namespace drovanta::posix {
namespace {

namespace fs = std::filesystem;
using testing::CaptureDiag;
using testing::EnvironmentOverride;
using testing::ScratchDir;

// Empty when the user has no entry or the entry has no home folder.
std::string password_database_home() {
  passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(LinuxPaths, AppDataDirectoryFollowsXdgDataHome) {
  struct Case {
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::string expected;
  };
  const std::string db_home = password_database_home();
  ASSERT_FALSE(db_home.empty());
  // An empty or relative XDG_DATA_HOME counts as not set: "relative/data" with HOME=/home/tester
  // gives /home/tester/.local/share. With HOME missing or empty as well, the password database
  // supplies the base.
  std::vector<Case> cases = {
      {"/srv/data", "/home/tester", "/srv/data/com.admin.DrovantaLauncher"},
      {std::nullopt, "/home/tester", "/home/tester/.local/share/com.admin.DrovantaLauncher"},
      {"", "/home/tester", "/home/tester/.local/share/com.admin.DrovantaLauncher"},
      {"relative/data", "/home/tester", "/home/tester/.local/share/com.admin.DrovantaLauncher"},
      {std::nullopt, std::nullopt, db_home + "/.local/share/com.admin.DrovantaLauncher"},
      {std::nullopt, "", db_home + "/.local/share/com.admin.DrovantaLauncher"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EnvironmentOverride xdg("XDG_DATA_HOME", c.xdg_data_home);
    EnvironmentOverride home("HOME", c.home);

    auto dir = LinuxPaths().app_data_dir();

    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->string(), c.expected);
  }
}

TEST(LinuxPaths, DefaultInstallDirectoryIsGamesInTheHome) {
  const std::string db_home = password_database_home();
  struct Case {
    std::optional<std::string> home;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"/home/t\xC3\xA9ster", "/home/t\xC3\xA9ster/Games/Drovanta"},
      {std::nullopt, db_home + "/Games/Drovanta"},
      {"/home/\xFF", db_home + "/Games/Drovanta"},  // not UTF-8, so not usable on the page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EnvironmentOverride home("HOME", c.home);
    EXPECT_EQ(LinuxPaths().default_install_dir(), c.expected);
  }
}

TEST(LinuxPaths, ConfigFileLivesUnderXdgDataHome) {
  ScratchDir scratch;
  EnvironmentOverride xdg("XDG_DATA_HOME", (scratch.path() / "share").string());
  LinuxPaths paths;
  CaptureDiag diag;

  // Saving comes first because it has to create the folders under share, which the scratch folder
  // does not have yet.
  ASSERT_TRUE(save_config(paths, LauncherConfig{"/home/p/Games/Drovanta"}));
  fs::path file = scratch.path() / "share" / "com.admin.DrovantaLauncher" / "launcher_config.json";
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(load_config(paths).install_directory, "/home/p/Games/Drovanta");
  // Checks the last line only, since the load is the latest step that reports something.
  EXPECT_EQ(diag.out().back(), "Loaded config from \"" + file.string() + "\"");
}

}  // namespace
}  // namespace drovanta::posix
