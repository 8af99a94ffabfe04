/*
 * Checks the two folders WindowsPaths works out: the per-user data folder, compared with the real
 * one on disk, and the default install folder, compared as exact UTF-8 text for several values of
 * SystemDrive.
 */
#include "platform/windows/windows_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "integration/platform/windows/windows_fixtures.h"
#include "support/environment.h"

namespace drovanta::windows {
namespace {

using testing::EnvironmentOverride;

TEST(WindowsPaths, AppDataDirectoryIsTheRoamingFolderWithTheApplicationId) {
  // APPDATA names the same roaming folder through another route than the known-folder lookup.
  const wchar_t* roaming = _wgetenv(L"APPDATA");
  ASSERT_NE(roaming, nullptr);

  auto dir = WindowsPaths().app_data_dir();

  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->filename().wstring(), L"com.admin.DrovantaLauncher");
  // Compares the folders on disk, so another spelling of the same path still passes.
  EXPECT_TRUE(std::filesystem::equivalent(dir->parent_path(), roaming)) << dir->string();
  EXPECT_TRUE(dir->is_absolute());
}

TEST(WindowsPaths, DefaultInstallDirectoryJoinsTheSystemDriveAsText) {
  struct Case {
    std::optional<std::wstring> system_drive;
    std::string expected;
  };
  // The value is joined as text, not normalised: "C:\" keeps its own backslash and gives two. An
  // unset variable, or one with a lone surrogate such as 0xD800, falls back to "C:".
  const std::vector<Case> cases = {
      {L"D:", "D:\\Drovanta"},
      {L"", "\\Drovanta"},
      {L"C:\\", "C:\\\\Drovanta"},
      {std::nullopt, "C:\\Drovanta"},
      {L"\u00dc:", "\xC3\x9C:\\Drovanta"},
      {std::wstring(L"E") + wchar_t(0xD800) + L":", "C:\\Drovanta"},  // not valid Unicode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EnvironmentOverride drive(L"SystemDrive", c.system_drive);
    EXPECT_EQ(WindowsPaths().default_install_dir(), c.expected);
  }
}

}  // namespace
}  // namespace drovanta::windows
