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

// Where a runtime can come from, in the order they are tried. Only the installed runtime: a
// library or runtime folder beside the executable is never loaded, since anything left next to
// the launcher (a Downloads folder) would then run inside it.
enum class RuntimeSource {
  MachineInstall,  // the installed runtime registered for all users
  UserInstall,     // the installed runtime registered for the current user
};

struct RuntimeCandidate {
  RuntimeSource source;
  std::filesystem::path library;  // what is loaded
  // Known up front when the install folder is named after it, else probed.
  std::optional<RuntimeVersion> version;
};

// The client library inside a runtime folder.
std::filesystem::path client_library_in(const std::filesystem::path& runtime_folder);

// The candidates in the order they are tried: the machine-wide and the per-user installs whose
// folders the registry names (absent ones are left out).
std::vector<RuntimeCandidate> runtime_candidates(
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

using EnvironmentHandler = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

// One call that starts creating the environment and answers the handler later.
using EnvironmentAttempt = std::function<HRESULT(EnvironmentHandler* handler)>;

// Starts creating the environment through the attempt and, when that fails, whether at the call
// or in its answer, tries once more, as the published loaders do: a runtime that is being
// updated or a browser process that ended at start-up often succeeds the second time. The
// handler gets the first success or the second failure; when the call itself fails twice, the
// failure is returned and the handler is never called.
HRESULT create_environment_with_one_retry(const EnvironmentAttempt& attempt,
                                          EnvironmentHandler* handler);

// A runtime installed on this computer, loaded and ready to create the web view's environment
// without the SDK's loader library.
class WebView2Runtime {
 public:
  // Looks at the registry and the runtime's own folder only; creates and writes nothing.
  static std::optional<WebView2Runtime> find();

  // Starts creating the environment (with one retry); the handler is called on this thread's
  // message loop.
  Expected<void> create_environment(const std::filesystem::path& user_data_folder,
                                    EnvironmentHandler* handler) const;

  RuntimeSource source() const { return source_; }

 private:
  WebView2Runtime(RuntimeSource source, HMODULE library) : source_(source), library_(library) {}

  RuntimeSource source_;
  HMODULE library_;  // kept loaded for the life of the process
};

// Where the runtime is offered for download.
inline constexpr const char* kRuntimeDownloadPage =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// Tells the user that the WebView2 Runtime is missing and offers to open its download page
// (Yes opens it in the default browser), then ends the process with exit code 1. Call it before
// anything is written.
[[noreturn]] void exit_for_missing_runtime(const std::string& product_name);

}  // namespace drovanta::webview2_shell
