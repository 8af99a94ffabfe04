/*
 * Finds an installed WebView2 runtime, loads its client library and starts the web view's
 * environment through it. The install folders registered for the machine and for the user become
 * candidates, and find() tries them in that order until one loads and exports the creation
 * function. create_environment() then calls that function through attempt_creation, which wraps
 * the caller's handler so that a first failure leads to a second attempt instead of reaching the
 * handler. When find() comes back empty, exit_for_missing_runtime is there to tell the user and
 * end the process.
 */
#include "shell/webview2/webview2_runtime.h"

#include <objbase.h>

#include "platform/diag.h"
#include "common/utf8_path.h"
#include "platform/windows/shell_execute.h"
#include "platform/windows/wide_text.h"
#include "shell/webview2/com_callback.h"

namespace drovanta::webview2_shell {
namespace {

// The stable channel's entry under EdgeUpdate; its EBWebView value names the install folder.
constexpr const wchar_t* kStableChannelKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kInstallFolderValue = L"EBWebView";
// Looked up twice: find() rejects a library that does not export this name, which is why
// create_environment() can use the address without testing it again.
constexpr const char* kClientCreate = "CreateWebViewEnvironmentWithOptionsInternal";
// The client library's runtime kind for an installed (evergreen) runtime.
constexpr int kInstalledRuntime = 0;

using EnvironmentCreated = ComCallback<EnvironmentHandler, HRESULT, ICoreWebView2Environment*>;

// The last component of a folder path, without trailing separators.
std::wstring_view folder_name(std::wstring_view folder) {
  // Trailing separators go first, or the last component would come out empty:
  // "C:\Apps\120.0.2210.91\" has to give "120.0.2210.91". A name without a separator is returned
  // whole, and an empty one stays empty.
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
    folder.remove_suffix(1);
  }
  const auto separator = folder.find_last_of(L"\\/");
  return separator == std::wstring_view::npos ? folder : folder.substr(separator + 1);
}

// Gives nothing when the key or the value is absent, is not a string, or is empty, so
// runtime_candidates can simply leave that install out.
std::optional<std::wstring> registered_install_folder(HKEY root) {
  HKEY key = nullptr;
  // KEY_WOW64_32KEY selects the 32-bit view of the registry, which a 64-bit process does not get
  // by default.
  if (RegOpenKeyExW(root, kStableChannelKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::optional<std::wstring> folder;
  DWORD bytes = 0;
  // The first call asks for the size alone. It is in bytes and includes the terminating null, so a
  // size of one wchar_t means an empty string and is not worth reading.
  if (RegGetValueW(key, nullptr, kInstallFolderValue, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) ==
          ERROR_SUCCESS &&
      bytes > sizeof(wchar_t)) {
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(key, nullptr, kInstallFolderValue, RRF_RT_REG_SZ, nullptr, text.data(),
                     &bytes) == ERROR_SUCCESS) {
      // Cuts the text at its terminator, which the size included: a four-character value reports
      // 10 bytes, gets a buffer of five characters and ends up with four. Left in, the null would
      // become part of the path.
      text.resize(wcsnlen(text.c_str(), text.size()));
      if (!text.empty()) folder = std::move(text);
    }
  }
  RegCloseKey(key);
  return folder;
}

// A folder of that name does not count, and a path whose attributes cannot be read is treated as
// absent.
bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<RuntimeVersion> file_version(const std::filesystem::path& library) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(library.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> info(size);
  if (!GetFileVersionInfoW(library.c_str(), 0, size, info.data())) return std::nullopt;
  // VerQueryValueW sets this to a place inside info, so the buffer has to outlive every use of it.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
      fixed == nullptr || fixed_size < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  // Each 32-bit half packs two parts, the higher one first: 120.0.2210.91 is stored as 0x00780000
  // and 0x08A2005B.
  return RuntimeVersion{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                        HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
}

HMODULE load_library(const std::filesystem::path& library) {
  // The runtime's own folder supplies the libraries it depends on.
  return LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// One attempt through `attempt`; on a failure, `retries` more.
HRESULT attempt_creation(const EnvironmentAttempt& attempt,
                         const ComPtr<EnvironmentHandler>& handler, int retries) {
  // The relay stands between the runtime and the caller's handler. It holds its own copy of the
  // attempt and a reference to the handler, because the answer can come after this function has
  // returned.
  auto relay = EnvironmentCreated::make(
      [attempt, handler, retries](HRESULT result, ICoreWebView2Environment* environment) {
        // With no retries left the answer goes through as it is, failure included, so the handler
        // hears the outcome of the last attempt.
        if ((FAILED(result) || environment == nullptr) && retries > 0) {
          diag::err("The WebView2 environment could not be created (" +
                    windows::system_error_text(static_cast<DWORD>(result)) + "); trying once more");
          const HRESULT again = attempt_creation(attempt, handler, retries - 1);
          // If the second attempt has started, its own relay will answer the handler. If its call
          // failed, no answer will follow and the first caller has long had its success code, so
          // the handler is told here.
          return SUCCEEDED(again) ? S_OK : handler->Invoke(again, nullptr);
        }
        return handler->Invoke(result, environment);
      });
  const HRESULT called = attempt(relay.get());
  // A call that fails outright is retried in place. The count is shared with the relay's path:
  // starting from 1, there are at most two attempts whichever way the first one fails.
  if (FAILED(called) && retries > 0) {
    diag::err("The WebView2 environment could not be created (" +
              windows::system_error_text(static_cast<DWORD>(called)) + "); trying once more");
    return attempt_creation(attempt, handler, retries - 1);
  }
  return called;
}

}  // namespace

// Strict on purpose of comparison: exactly four non-empty parts are accepted. "120.0.2210.91 beta"
// gives {120, 0, 2210, 91}, while "120.0.2210", "120..1.2" and a fifth part give nothing, and
// choose_runtime then probes the library instead.
std::optional<RuntimeVersion> parse_runtime_version(std::wstring_view text) {
  text = text.substr(0, text.find(L' '));
  RuntimeVersion version{};
  std::size_t part = 0;
  std::size_t digits = 0;
  for (wchar_t c : text) {
    if (c == L'.') {
      // A dot must follow at least one digit, and the fourth dot is refused before it could move
      // part past the end of the array.
      if (digits == 0 || ++part == version.size()) return std::nullopt;
      digits = 0;
    } else if (c >= L'0' && c <= L'9' && digits < 9) {
      // At most nine digits get here for each part, so the value stays at or below 999999999 and
      // cannot overflow 32 bits.
      version[part] = version[part] * 10 + static_cast<unsigned>(c - L'0');
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || part != version.size() - 1) return std::nullopt;
  return version;
}

std::filesystem::path client_library_in(const std::filesystem::path& runtime_folder) {
  return runtime_folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

std::vector<RuntimeCandidate> runtime_candidates(
    const std::optional<std::wstring>& machine_install_folder,
    const std::optional<std::wstring>& user_install_folder) {
  std::vector<RuntimeCandidate> candidates;
  // A folder that is not named after a version still becomes a candidate; its version is just left
  // empty.
  auto add_install = [&](RuntimeSource source, const std::optional<std::wstring>& folder) {
    if (!folder) return;
    candidates.push_back({source, client_library_in(std::filesystem::path(*folder)),
                          parse_runtime_version(folder_name(*folder))});
  };
  add_install(RuntimeSource::MachineInstall, machine_install_folder);
  add_install(RuntimeSource::UserInstall, user_install_folder);
  return candidates;
}

std::optional<RuntimeCandidate> choose_runtime(const std::vector<RuntimeCandidate>& candidates,
                                               const RuntimeProbe& probe) {
  for (const RuntimeCandidate& candidate : candidates) {
    if (!probe.exists(candidate.library)) continue;
    // The probe opens the library's version resource, so it is asked only when the folder name
    // gave no version.
    auto version = candidate.version ? candidate.version : probe.version(candidate);
    if (!version || *version < kMinimumRuntimeVersion) continue;
    RuntimeCandidate chosen = candidate;
    chosen.version = version;
    return chosen;
  }
  return std::nullopt;
}

std::optional<WebView2Runtime> WebView2Runtime::find() {
  const RuntimeProbe probe{
      &is_file,
      [](const RuntimeCandidate& candidate) { return file_version(candidate.library); },
  };
  auto remaining = runtime_candidates(registered_install_folder(HKEY_LOCAL_MACHINE),
                                      registered_install_folder(HKEY_CURRENT_USER));
  // Each round either returns or removes the source it tried, so the loop ends, and a machine-wide
  // install that does not load still leaves the user's one to try.
  while (auto chosen = choose_runtime(remaining, probe)) {
    HMODULE library = load_library(chosen->library);
    if (library != nullptr && GetProcAddress(library, kClientCreate) != nullptr) {
      return WebView2Runtime(chosen->source, library);
    }
    diag::err("WebView2 runtime library not usable: " + utf8_from_path(chosen->library));
    if (library != nullptr) FreeLibrary(library);
    std::erase_if(remaining, [&](const RuntimeCandidate& c) { return c.source == chosen->source; });
  }
  return std::nullopt;
}

HRESULT create_environment_with_one_retry(const EnvironmentAttempt& attempt,
                                          EnvironmentHandler* handler) {
  return attempt_creation(attempt, ComPtr<EnvironmentHandler>::share(handler), 1);
}

Expected<void> WebView2Runtime::create_environment(const std::filesystem::path& user_data_folder,
                                                   EnvironmentHandler* handler) const {
  auto create = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternal>(
      reinterpret_cast<void*>(GetProcAddress(library_, kClientCreate)));
  // The lambda captures this string by value, since a retry may run from the runtime's answer,
  // after this function and its argument are gone.
  const std::wstring folder = user_data_folder.wstring();
  const HRESULT result = create_environment_with_one_retry(
      [create, folder](EnvironmentHandler* relay) {
        return create(true, kInstalledRuntime, folder.c_str(), nullptr, relay);
      },
      handler);
  // Reports only a creation that could not be started; a failure that arrives later goes to the
  // handler.
  if (FAILED(result)) {
    return fail("the WebView2 environment could not be created: " +
                windows::system_error_text(static_cast<DWORD>(result)));
  }
  return {};
}

void exit_for_missing_runtime(const std::string& product_name) {
  diag::err(std::string("ERROR: the Microsoft Edge WebView2 Runtime was not found; it is available "
                        "from ") +
            kRuntimeDownloadPage);
  const std::wstring title = windows::wide_from_utf8(product_name);
  const std::string text = product_name +
                           " needs the Microsoft Edge WebView2 Runtime, which was not found on "
                           "this computer.\n\nOpen its download page now? Install the runtime "
                           "from there, then start " +
                           product_name + " again.";
  const int answer = MessageBoxW(nullptr, windows::wide_from_utf8(text).c_str(), title.c_str(),
                                 MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND);
  if (answer == IDYES) {
    auto opened = windows::shell_execute(windows::wide_from_utf8(kRuntimeDownloadPage));
    if (opened) {
      diag::out(std::string("Opened URL: ") + kRuntimeDownloadPage);
    } else {
      // Without a browser to take it, the address is the only help left.
      diag::err("The download page could not be opened: " + opened.error());
      const std::string fallback = "The download page could not be opened (" + opened.error() +
                                   ").\n\nIts address is " + kRuntimeDownloadPage;
      MessageBoxW(nullptr, windows::wide_from_utf8(fallback).c_str(), title.c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
  }
  // Reached whatever the answer was, also after the download page has opened: the user starts the
  // program again once the runtime is installed.
  ExitProcess(1);
}

}  // namespace drovanta::webview2_shell
