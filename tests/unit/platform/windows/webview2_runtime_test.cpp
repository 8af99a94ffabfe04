#include "shell/webview2/webview2_runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace drovanta::webview2_shell {
namespace {

namespace fs = std::filesystem;

TEST(RuntimeVersionTest, ReadsFourNumbersAndNothingElse) {
  struct Case {
    const wchar_t* text;
    std::optional<RuntimeVersion> expected;
  };
  for (const Case& c : {
           Case{L"120.0.2210.91", RuntimeVersion{120, 0, 2210, 91}},
           Case{L"86.0.616.0", RuntimeVersion{86, 0, 616, 0}},
           Case{L"121.0.2277.4 beta", RuntimeVersion{121, 0, 2277, 4}},  // channel name ignored
           Case{L"120.0.2210", std::nullopt},
           Case{L"120.0.2210.91.1", std::nullopt},
           Case{L"120..2210.91", std::nullopt},
           Case{L"120.0.2210.", std::nullopt},
           Case{L"v120.0.2210.91", std::nullopt},
           Case{L"Application", std::nullopt},
           Case{L"9999999999.0.0.0", std::nullopt},  // would not fit
           Case{L"", std::nullopt},
       }) {
    EXPECT_EQ(parse_runtime_version(c.text), c.expected) << std::wstring(c.text).size();
  }
}

TEST(RuntimeVersionTest, VersionsCompareNumberByNumber) {
  EXPECT_LT(RuntimeVersion({86, 0, 615, 99}), kMinimumRuntimeVersion);
  EXPECT_LT(RuntimeVersion({9, 0, 9999, 0}), kMinimumRuntimeVersion);
  EXPECT_GE(RuntimeVersion({86, 0, 616, 0}), kMinimumRuntimeVersion);
  EXPECT_GE(RuntimeVersion({100, 0, 0, 0}), kMinimumRuntimeVersion);
}

TEST(RuntimeCandidatesTest, BesideTheProgramFirstThenMachineThenUserInstall) {
  const fs::path program = L"C:\\Games\\Drovanta";
  const auto candidates = runtime_candidates(
      program,
      std::wstring(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91"),
      std::wstring(
          L"C:\\Users\\p\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\119.0.1.2\\"));
  ASSERT_EQ(candidates.size(), 4u);

  EXPECT_EQ(candidates[0].source, RuntimeSource::LoaderBesideProgram);
  EXPECT_EQ(candidates[0].library, program / L"WebView2Loader.dll");
  EXPECT_FALSE(candidates[0].version);

  EXPECT_EQ(candidates[1].source, RuntimeSource::FixedVersionBesideProgram);
  EXPECT_EQ(candidates[1].library,
            program / L"WebView2Runtime" / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
  EXPECT_FALSE(candidates[1].version);

  EXPECT_EQ(candidates[2].source, RuntimeSource::MachineInstall);
  EXPECT_EQ(
      candidates[2].library,
      fs::path(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91") /
          L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
  EXPECT_EQ(candidates[2].version, RuntimeVersion({120, 0, 2210, 91}));

  EXPECT_EQ(candidates[3].source, RuntimeSource::UserInstall);
  EXPECT_EQ(candidates[3].version, RuntimeVersion({119, 0, 1, 2}));  // trailing separator
}

TEST(RuntimeCandidatesTest, UnregisteredInstallsAreLeftOut) {
  const auto candidates = runtime_candidates(L"C:\\Launcher", std::nullopt, std::nullopt);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].source, RuntimeSource::LoaderBesideProgram);
  EXPECT_EQ(candidates[1].source, RuntimeSource::FixedVersionBesideProgram);
}

// A disk of the test's making: which libraries exist and what version probing finds.
struct FakeDisk {
  std::set<fs::path> files;
  std::map<fs::path, RuntimeVersion> probed;

  RuntimeProbe probe() const {
    return RuntimeProbe{
        [this](const fs::path& path) { return files.count(path) > 0; },
        [this](const RuntimeCandidate& candidate) -> std::optional<RuntimeVersion> {
          auto found = probed.find(candidate.library);
          if (found == probed.end()) return std::nullopt;
          return found->second;
        },
    };
  }
};

TEST(ChooseRuntimeTest, TheFirstPresentAndRecentEnoughCandidateWins) {
  const auto candidates =
      runtime_candidates(L"C:\\Launcher", std::wstring(L"C:\\Machine\\120.0.2210.91"),
                         std::wstring(L"C:\\User\\121.0.1.1"));
  const fs::path loader = candidates[0].library;
  const fs::path fixed = candidates[1].library;
  const fs::path machine = candidates[2].library;
  const fs::path user = candidates[3].library;
  struct Case {
    const char* label;
    FakeDisk disk;
    std::optional<RuntimeSource> chosen;
  };
  const std::vector<Case> cases{
      {"nothing anywhere", {}, std::nullopt},
      {"only the machine install", {{machine}, {}}, RuntimeSource::MachineInstall},
      {"machine and user install", {{machine, user}, {}}, RuntimeSource::MachineInstall},
      {"machine install registered, its library gone", {{user}, {}}, RuntimeSource::UserInstall},
      {"loader that finds a runtime",
       {{loader, machine}, {{loader, {120, 0, 1, 1}}}},
       RuntimeSource::LoaderBesideProgram},
      {"loader that finds none", {{loader, machine}, {}}, RuntimeSource::MachineInstall},
      {"fixed-version runtime beside the program",
       {{fixed, machine}, {{fixed, {110, 0, 1587, 69}}}},
       RuntimeSource::FixedVersionBesideProgram},
      {"fixed-version runtime too old",
       {{fixed, machine}, {{fixed, {85, 0, 564, 44}}}},
       RuntimeSource::MachineInstall},
  };
  for (const Case& c : cases) {
    auto chosen = choose_runtime(candidates, c.disk.probe());
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << c.label;
    if (chosen) {
      EXPECT_EQ(chosen->source, *c.chosen) << c.label;
      EXPECT_TRUE(chosen->version) << c.label;
    }
  }
}

TEST(ChooseRuntimeTest, AnInstallOlderThanTheMinimumIsPassedOver) {
  const auto candidates =
      runtime_candidates(L"C:\\Launcher", std::wstring(L"C:\\Machine\\85.0.564.40"),
                         std::wstring(L"C:\\User\\not-a-version"));
  FakeDisk disk{{candidates[2].library, candidates[3].library}, {}};
  EXPECT_FALSE(choose_runtime(candidates, disk.probe()));

  // A folder not named after a version is asked of the library itself.
  disk.probed[candidates[3].library] = {118, 0, 2088, 76};
  auto chosen = choose_runtime(candidates, disk.probe());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->source, RuntimeSource::UserInstall);
  EXPECT_EQ(chosen->version, RuntimeVersion({118, 0, 2088, 76}));
}

}  // namespace
}  // namespace drovanta::webview2_shell
