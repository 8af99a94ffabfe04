#include "platform/windows/link_opener.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "common/utf8_path.h"
#include "integration/platform/windows/windows_fixtures.h"
#include "platform/windows/wide_text.h"

namespace drovanta::windows {
namespace {

namespace fs = std::filesystem;

// A URL scheme whose handler is the launch probe, for the test's lifetime. Registered for this
// user and, where the test may, for the machine: wine reads only the machine's classes.
class ProbeScheme {
 public:
  ProbeScheme(const std::wstring& scheme, const fs::path& handler)
      : key_(L"Software\\Classes\\" + scheme) {
    const std::wstring command = L"\"" + handler.wstring() + L"\" \"%1\"";
    for (HKEY root : kRoots) {
      RegSetKeyValueW(root, key_.c_str(), L"URL Protocol", REG_SZ, L"", sizeof(wchar_t));
      RegSetKeyValueW(root, (key_ + L"\\shell\\open\\command").c_str(), nullptr, REG_SZ,
                      command.c_str(), static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }
  }
  ~ProbeScheme() {
    for (HKEY root : kRoots) RegDeleteTreeW(root, key_.c_str());
  }
  ProbeScheme(const ProbeScheme&) = delete;
  ProbeScheme& operator=(const ProbeScheme&) = delete;

 private:
  static inline const HKEY kRoots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
  std::wstring key_;
};

TEST(ShellLinkOpener, HandsTheAddressToTheSchemesHandlerUnchanged) {
  testing::ScratchFolder scratch;
  const fs::path handler = scratch.path() / L"handler \u00dc.exe";
  fs::copy_file(testing::launch_probe(), handler);
  const std::wstring scheme = L"drovanta-probe-" + std::to_wstring(GetCurrentProcessId());
  ProbeScheme registered(scheme, handler);
  const std::string address = utf8_from_wide(scheme) + ":join?room=42&x=%C3%9C";

  auto opened = ShellLinkOpener().open(address);

  ASSERT_TRUE(opened) << opened.error();
  auto report = testing::probe_report(handler);
  ASSERT_TRUE(report) << "the handler never ran";
  const std::string& command_line = (*report)["command_line"];
  EXPECT_NE(command_line.find("\"" + address + "\""), std::string::npos) << command_line;
}

TEST(ShellLinkOpener, RefusalCarriesTheSystemText) {
  // A file that does not exist has no handler to go to.
  testing::ScratchFolder scratch;
  auto opened = ShellLinkOpener().open(utf8_from_path(scratch.path() / "missing.drovanta-test"));

  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), system_error_text(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace drovanta::windows
