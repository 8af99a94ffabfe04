#include "platform/windows/process_launcher.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/utf8_path.h"
#include "integration/platform/windows/windows_fixtures.h"
#include "launch/game_launch.h"
#include "platform/windows/wide_text.h"
#include "support/capture_diag.h"
#include "support/environment.h"
#include "support/fake_services.h"

namespace drovanta::windows {
namespace {

namespace fs = std::filesystem;
using testing::CaptureDiag;
using testing::FakeServices;
using testing::ScratchFolder;

const wchar_t* const kAwkwardFolder = L"Spiel \u00dc \u65e5 dir";

struct ProbeLaunch : ::testing::Test {
  ScratchFolder scratch;
  WindowsProcessLauncher launcher;
  FakeServices fakes;
  // The fakes, except that programs are really started.
  Services services{fakes.paths, fakes.dialogs, fakes.links, fakes.events,
                    launcher,    fakes.ui,      fakes.tasks};

  // The probe program copied into the folder under the given name.
  fs::path install_probe(const fs::path& folder, const wchar_t* name) {
    fs::create_directories(folder);
    fs::copy_file(testing::launch_probe(), folder / name);
    return folder / name;
  }

  // What the probe reported once it ran; empty when it never did.
  std::map<std::string, std::string> report_of(const fs::path& program) {
    auto report = testing::probe_report(program);
    if (!report) {
      ADD_FAILURE() << "the program never ran: " << utf8_from_path(program);
      return {};
    }
    return *report;
  }
};

TEST_F(ProbeLaunch, ClientStartsInItsDirectoryWithANonAsciiNameAndBlanks) {
  const fs::path folder = scratch.path() / kAwkwardFolder;
  const fs::path client = install_probe(folder, L"Tovrek.exe");
  const std::string install_dir = utf8_from_path(folder);
  // A trailing backslash must not double the separator in the program's path.
  for (const std::string& given : {install_dir, install_dir + "\\"}) {
    SCOPED_TRACE(given);
    CaptureDiag diag;

    auto launched = launch_game(services, given);

    ASSERT_TRUE(launched) << launched.error();
    auto report = report_of(client);
    EXPECT_EQ(report["module"], install_dir + "\\Tovrek.exe");
    EXPECT_TRUE(fs::equivalent(path_from_utf8(report["directory"]), folder));
    EXPECT_EQ(report["command_line"], "\"" + install_dir + "\\Tovrek.exe\"");
    EXPECT_EQ(diag.out(), std::vector<std::string>{"Launched Tovrek.exe from " + given});
    fs::remove(fs::path(client) += L".report");
  }
}

TEST_F(ProbeLaunch, SetupToolStartsThroughTheInterpreterInTheInstallationDirectory) {
  const fs::path folder = scratch.path() / kAwkwardFolder;
  const fs::path tool = install_probe(folder, L"Tovrek_Setup.exe");
  CaptureDiag diag;

  auto launched = launch_settings(services, utf8_from_path(folder));

  ASSERT_TRUE(launched) << launched.error();
  auto report = report_of(tool);
  EXPECT_TRUE(fs::equivalent(path_from_utf8(report["module"]), tool));
  EXPECT_TRUE(fs::equivalent(path_from_utf8(report["directory"]), folder));
}

TEST_F(ProbeLaunch, PathsTheInterpreterWouldMisreadStillStartTheTool) {
  for (const wchar_t* name : {L"100%PATH%&x", L"R&D (old) 50% ^!"}) {
    SCOPED_TRACE(utf8_from_wide(name));
    const fs::path folder = scratch.path() / name;
    const fs::path tool = install_probe(folder, L"Tovrek_Setup.exe");

    auto started = launcher.start_allowing_elevation(tool, folder);

    ASSERT_TRUE(started) << started.error();
    auto report = report_of(tool);
    EXPECT_TRUE(fs::equivalent(path_from_utf8(report["module"]), tool));
    EXPECT_TRUE(fs::equivalent(path_from_utf8(report["directory"]), folder));
  }
}

TEST_F(ProbeLaunch, FailuresCarryTheSystemText) {
  fs::create_directories(scratch.path() / "Tovrek.exe");
  struct Case {
    fs::path program;
    fs::path working_dir;
  };
  const std::vector<Case> cases = {
      {scratch.path() / "missing.exe", scratch.path()},
      {scratch.path() / "Tovrek.exe", scratch.path()},  // a folder of that name
      {testing::launch_probe(), scratch.path() / "gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8_from_path(c.program));
    auto started = launcher.start_detached(c.program, {}, c.working_dir);
    ASSERT_FALSE(started);
    EXPECT_FALSE(started.error().empty());
    EXPECT_EQ(started.error().find("error "), std::string::npos) << started.error();
  }
  auto missing = launcher.start_detached(scratch.path() / "missing.exe", {}, scratch.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), system_error_text(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProbeLaunch, ArgumentsArriveQuotedByTheUsualRules) {
  const fs::path program = install_probe(scratch.path() / kAwkwardFolder, L"tool.exe");

  auto started = launcher.start_detached(program, {"", "two words", "say \"hi\"", "C:\\end\\"},
                                         scratch.path());

  ASSERT_TRUE(started) << started.error();
  auto report = report_of(program);
  std::string expected = "\"";
  expected += utf8_from_path(program);
  expected += "\" \"\" \"two words\" \"say \\\"hi\\\"\" C:\\end\\";
  EXPECT_EQ(report["command_line"], expected);
}

// Only the standard handles go along: a file the launcher holds open at that moment stays its
// own even when its handle is inheritable.
TEST_F(ProbeLaunch, ChildGetsTheStandardHandlesAndNoOther) {
  const fs::path program = install_probe(scratch.path() / "inherit", L"tool.exe");
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE held = CreateFileW((scratch.path() / "held.bin").c_str(), GENERIC_WRITE, 0, &inheritable,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  HANDLE output = CreateFileW((scratch.path() / "output.txt").c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  HANDLE own_output = GetStdHandle(STD_OUTPUT_HANDLE);
  testing::EnvironmentOverride probe(L"DROVANTA_PROBE_HANDLE",
                                     std::to_wstring(reinterpret_cast<std::uintptr_t>(held)));

  SetStdHandle(STD_OUTPUT_HANDLE, output);
  auto started = launcher.start_detached(program, {}, scratch.path());
  SetStdHandle(STD_OUTPUT_HANDLE, own_output);

  ASSERT_TRUE(started) << started.error();
  auto report = report_of(program);
  CloseHandle(output);
  CloseHandle(held);
  EXPECT_EQ(report["handle"], "closed");
  EXPECT_EQ(testing::read_whole_file(scratch.path() / "output.txt"), "probe output\n");
}

}  // namespace
}  // namespace drovanta::windows
