#pragma once

#include <windows.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "shell/webview2/webview2.h"

namespace drovanta::webview2_shell {

// A runtime version such as 120.0.2210.91.
using RuntimeVersion = std::array<unsigned, 4>;

// The oldest runtime that has every interface the shell uses.
inline constexpr RuntimeVersion kMinimumRuntimeVersion{86, 0, 616, 0};

// Reads "a.b.c.d" (anything after a blank, such as a channel name, is ignored).
std::optional<RuntimeVersion> parse_runtime_version(std::wstring_view text);

// Where a runtime can come from, in the order they are tried.
enum class RuntimeSource {
  LoaderBesideProgram,        // WebView2Loader.dll beside the executable
  FixedVersionBesideProgram,  // a fixed-version runtime folder beside the executable
  MachineInstall,             // the installed runtime registered for all users
  UserInstall,                // the installed runtime registered for the current user
};

struct RuntimeCandidate {
  RuntimeSource source;
  std::filesystem::path library;  // what is loaded
  // Known up front for registered installs (their folder is named after it), else probed.
  std::optional<RuntimeVersion> version;
};

// The fixed-version runtime's folder beside the executable, when the launcher ships one.
inline constexpr const wchar_t* kFixedRuntimeFolder = L"WebView2Runtime";

// The client library inside a runtime folder.
std::filesystem::path client_library_in(const std::filesystem::path& runtime_folder);

// The candidates in the order they are tried: the loader library beside the program, a
// fixed-version runtime beside it, then the machine-wide and the per-user installs whose
// folders the registry names (absent ones are left out).
std::vector<RuntimeCandidate> runtime_candidates(
    const std::filesystem::path& program_folder,
    const std::optional<std::wstring>& machine_install_folder,
    const std::optional<std::wstring>& user_install_folder);

// How the choice looks at the disk: whether a library exists, and the version of a candidate
// whose version is not known up front.
struct RuntimeProbe {
  std::function<bool(const std::filesystem::path&)> exists;
  std::function<std::optional<RuntimeVersion>(const RuntimeCandidate&)> version;
};

// The first candidate whose library exists and whose version is at least the minimum.
std::optional<RuntimeCandidate> choose_runtime(const std::vector<RuntimeCandidate>& candidates,
                                               const RuntimeProbe& probe);

// A runtime found on this computer, loaded and ready to create the web view's environment
// without the SDK's loader library (or with it, when it ships beside the executable).
class WebView2Runtime {
 public:
  // Looks at the program's folder and the registry only; creates and writes nothing.
  static std::optional<WebView2Runtime> find();

  // Starts creating the environment; the handler is called on this thread's message loop.
  Expected<void> create_environment(
      const std::filesystem::path& user_data_folder,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

  RuntimeSource source() const { return source_; }

 private:
  WebView2Runtime(RuntimeSource source, HMODULE library) : source_(source), library_(library) {}

  RuntimeSource source_;
  HMODULE library_;  // kept loaded for the life of the process
};

// Tells the user that the WebView2 Runtime is missing and where to get it, then ends the
// process with exit code 1. Call it before anything is written.
[[noreturn]] void exit_for_missing_runtime(const std::string& product_name);

}  // namespace drovanta::webview2_shell
