/*
 * Checks how an installed WebView2 runtime is found and how its environment is created. Folder
 * names are parsed into versions, install folders become an ordered list of candidates, and a
 * probe decides which candidate is used. FakeDisk answers the probe from two containers, so no
 * real install is needed, and ScriptedRuntime plays the runtime when an environment is requested.
 * Both hand out callables that point back to them, so the object must outlive what it returned. In
 * the retry test the creation call comes first and deliver_answers second, because answers are
 * queued rather than given during the call.
 */
#include "shell/webview2/webview2_runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "shell/webview2/com_callback.h"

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
    // A failure prints the length of the text, which helps to tell the table rows apart.
    EXPECT_EQ(parse_runtime_version(c.text), c.expected) << std::wstring(c.text).size();
  }
}

TEST(RuntimeVersionTest, VersionsCompareNumberByNumber) {
  EXPECT_LT(RuntimeVersion({86, 0, 615, 99}), kMinimumRuntimeVersion);
  // Compared as text, "9" would sort after "86"; compared as numbers, 9 is the older major
  // version.
  EXPECT_LT(RuntimeVersion({9, 0, 9999, 0}), kMinimumRuntimeVersion);
  EXPECT_GE(RuntimeVersion({86, 0, 616, 0}), kMinimumRuntimeVersion);
  EXPECT_GE(RuntimeVersion({100, 0, 0, 0}), kMinimumRuntimeVersion);
}

TEST(RuntimeCandidatesTest, TheMachineInstallFirstThenTheUserInstall) {
  const auto candidates = runtime_candidates(
      std::wstring(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91"),
      std::wstring(
          L"C:\\Users\\p\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\119.0.1.2\\"));
  // The checks below index both entries, so a wrong count must end the test here.
  ASSERT_EQ(candidates.size(), 2u);

  EXPECT_EQ(candidates[0].source, RuntimeSource::MachineInstall);
  EXPECT_EQ(
      candidates[0].library,
      fs::path(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91") /
          L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
  EXPECT_EQ(candidates[0].version, RuntimeVersion({120, 0, 2210, 91}));

  EXPECT_EQ(candidates[1].source, RuntimeSource::UserInstall);
  EXPECT_EQ(candidates[1].version, RuntimeVersion({119, 0, 1, 2}));  // trailing separator
}

TEST(RuntimeCandidatesTest, UnregisteredInstallsAreLeftOut) {
  EXPECT_TRUE(runtime_candidates(std::nullopt, std::nullopt).empty());
  // A missing machine folder leaves no gap: the user install moves up to index 0.
  const auto user_only = runtime_candidates(std::nullopt, std::wstring(L"C:\\User\\121.0.1.1"));
  ASSERT_EQ(user_only.size(), 1u);
  EXPECT_EQ(user_only[0].source, RuntimeSource::UserInstall);
}

// A disk of the test's making: which libraries exist and what version probing finds.
struct FakeDisk {
  std::set<fs::path> files;
  std::map<fs::path, RuntimeVersion> probed;

  // The functions read files and probed through this when they are called, so a later change to
  // either is seen by a probe made earlier, and the disk must outlive the probe.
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
  const auto candidates = runtime_candidates(std::wstring(L"C:\\Machine\\120.0.2210.91"),
                                             std::wstring(L"C:\\User\\121.0.1.1"));
  const fs::path machine = candidates[0].library;
  const fs::path user = candidates[1].library;
  struct Case {
    const char* label;
    FakeDisk disk;
    std::optional<RuntimeSource> chosen;
  };
  // Each disk lists its files first and its probed versions second. The second part is empty in
  // all rows, so a version can only come from the folder name.
  const std::vector<Case> cases{
      {"nothing anywhere", {}, std::nullopt},
      {"only the machine install", {{machine}, {}}, RuntimeSource::MachineInstall},
      {"machine and user install", {{machine, user}, {}}, RuntimeSource::MachineInstall},
      {"machine install registered, its library gone", {{user}, {}}, RuntimeSource::UserInstall},
      {"only the user install", {{user}, {}}, RuntimeSource::UserInstall},
  };
  for (const Case& c : cases) {
    auto chosen = choose_runtime(candidates, c.disk.probe());
    // Guards both dereferences below: once chosen holds a value, c.chosen is known to hold one
    // too.
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << c.label;
    if (chosen) {
      EXPECT_EQ(chosen->source, *c.chosen) << c.label;
      EXPECT_TRUE(chosen->version) << c.label;
    }
  }
}

TEST(ChooseRuntimeTest, AnInstallOlderThanTheMinimumIsPassedOver) {
  const auto candidates = runtime_candidates(std::wstring(L"C:\\Machine\\85.0.564.40"),
                                             std::wstring(L"C:\\User\\not-a-version"));
  FakeDisk disk{{candidates[0].library, candidates[1].library}, {}};
  EXPECT_FALSE(choose_runtime(candidates, disk.probe()));

  // A folder not named after a version is asked of the library itself.
  disk.probed[candidates[1].library] = {118, 0, 2088, 76};
  auto chosen = choose_runtime(candidates, disk.probe());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->source, RuntimeSource::UserInstall);
  EXPECT_EQ(chosen->version, RuntimeVersion({118, 0, 2088, 76}));
}

}  // namespace
}  // namespace drovanta::webview2_shell

namespace drovanta::webview2_shell {
namespace {

// The runtime's side of one creation attempt, as the test scripts it: what the call returns and,
// when it succeeds, what it answers later.
struct Outcome {
  HRESULT call;
  // Not used when call is a failure; rows such as {kBusy, S_OK} just fill it.
  HRESULT answer;
};

// Plays the scripted attempts; answers are delivered after the call returns, as the runtime does
// from the message loop.
struct ScriptedRuntime {
  std::vector<Outcome> script;
  std::size_t attempts = 0;
  std::vector<std::pair<ComPtr<EnvironmentHandler>, HRESULT>> pending;

  EnvironmentAttempt attempt() {
    return [this](EnvironmentHandler* handler) {
      // at() throws once the script is used up, so one attempt too many fails the test instead of
      // reading past the end.
      const Outcome outcome = script.at(attempts++);
      if (SUCCEEDED(outcome.call)) {
        pending.emplace_back(ComPtr<EnvironmentHandler>::share(handler), outcome.answer);
      }
      return outcome.call;
    };
  }
  void deliver_answers() {
    // Invoke can start the next attempt, which appends to pending while this loop runs. The entry
    // is therefore moved out and erased before the handler is called, and emptiness is checked
    // anew each round. For {S_OK, kBusy}, {S_OK, S_OK} the first round reports kBusy, the retry
    // queues S_OK, and the second round delivers it.
    while (!pending.empty()) {
      auto [handler, answer] = std::move(pending.front());
      pending.erase(pending.begin());
      // A stand-in environment: the relay only passes it on.
      auto* environment =
          SUCCEEDED(answer) ? reinterpret_cast<ICoreWebView2Environment*>(this) : nullptr;
      handler->Invoke(answer, environment);
    }
  }
};

TEST(EnvironmentRetryTest, AFailedAttemptIsTriedOnceMore) {
  constexpr HRESULT kBusy = HRESULT_FROM_WIN32(ERROR_BUSY);
  constexpr HRESULT kGone = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  struct Case {
    const char* label;
    std::vector<Outcome> script;
    std::size_t attempts;
    HRESULT returned;
    std::optional<HRESULT> answered;  // nothing: the handler is never called
  };
  // After the label come script, attempts, returned and answered. A final failure is reported by
  // one route: the return value if no call succeeded, otherwise the handler. In "answer fails,
  // then the call" the first call has already returned S_OK, so the later kGone can only go to the
  // handler.
  const Case cases[] = {
      {"first attempt succeeds", {{S_OK, S_OK}}, 1, S_OK, S_OK},
      {"call fails, then succeeds", {{kBusy, S_OK}, {S_OK, S_OK}}, 2, S_OK, S_OK},
      {"answer fails, then succeeds", {{S_OK, kBusy}, {S_OK, S_OK}}, 2, S_OK, S_OK},
      {"call fails twice", {{kBusy, S_OK}, {kGone, S_OK}}, 2, kGone, std::nullopt},
      {"answer fails twice", {{S_OK, kBusy}, {S_OK, kGone}}, 2, S_OK, kGone},
      {"answer fails, then the call", {{S_OK, kBusy}, {kGone, S_OK}}, 2, S_OK, kGone},
      {"call fails, then the answer", {{kBusy, S_OK}, {S_OK, kGone}}, 2, S_OK, kGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedRuntime runtime;
    runtime.script = c.script;
    std::vector<std::pair<HRESULT, bool>> answers;
    auto handler = ComCallback<EnvironmentHandler, HRESULT, ICoreWebView2Environment*>::make(
        [&](HRESULT result, ICoreWebView2Environment* environment) {
          answers.emplace_back(result, environment != nullptr);
          return S_OK;
        });

    const HRESULT returned = create_environment_with_one_retry(runtime.attempt(), handler.get());
    // A retry caused by a failed answer runs inside this call, after the creation call has
    // returned; that is why attempts is checked only afterwards.
    runtime.deliver_answers();

    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(runtime.attempts, c.attempts);
    if (!c.answered) {
      EXPECT_TRUE(answers.empty());
      continue;
    }
    ASSERT_EQ(answers.size(), 1u) << "the handler must be answered exactly once";
    EXPECT_EQ(answers[0].first, *c.answered);
    // An environment must come with a success and must be null with a failure.
    EXPECT_EQ(answers[0].second, SUCCEEDED(*c.answered));
  }
}

}  // namespace
}  // namespace drovanta::webview2_shell
