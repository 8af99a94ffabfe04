#include <shlobj.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "common/utf8_path.h"
#include "host/app_context.h"
#include "host/bridge_script.h"
#include "host/page_assets.h"
#include "host/shell.h"
#include "host/shell_host.h"
#include "platform/diag.h"
#include "platform/threads.h"
#include "platform/windows/com_apartment.h"
#include "platform/windows/link_opener.h"
#include "platform/windows/process_launcher.h"
#include "platform/windows/running_mark.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_paths.h"
#include "shell/webview2/webview2_runtime.h"
#include "shell/webview2/webview_host.h"
#include "shell/webview2/win32_ui_thread.h"
#include "shell/webview2/win32_window.h"
#include "shell/webview2/windows_dialogs.h"

namespace drovanta {
namespace webview2_shell {
namespace {

// The page's own origin. A *.localhost host over http counts as a secure context, as the page's
// scripts need.
constexpr PageOrigin kPageOrigin("http://drovanta.localhost");

// WebView2's web message channel: text to native code, JSON back.
constexpr std::string_view kChannel = R"JS(() => {
    const webview = window.chrome && window.chrome.webview;
    if (!webview) return null;
    return {
      send: (text) => webview.postMessage(text),
      receive: (handler) => webview.addEventListener('message', (event) => handler(event.data)),
    };
  })JS";

// The web view's profile: per user and per machine, so in the local application data folder
// under the application's identifier. The runtime creates it.
Expected<std::filesystem::path> web_view_data_folder(const std::string& identifier) {
  wchar_t* local = nullptr;
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local);
  if (FAILED(result)) {
    if (local != nullptr) CoTaskMemFree(local);
    return fail("the local application data folder is unknown: " +
                windows::system_error_text(static_cast<DWORD>(result)));
  }
  std::filesystem::path folder(local);
  CoTaskMemFree(local);
  return folder / path_from_utf8(identifier) / L"EBWebView";
}

class Win32Shell : public Shell {
 public:
  Services& services() override { return host_.services(); }
  // The desktop is always there for a program of the graphical subsystem.
  Expected<void> connect() override { return {}; }
  Expected<void> build(const AppContext& context, Dispatcher& dispatcher) override;
  void run() override;

 private:
  Win32UiThread ui_;
  windows::WindowsDialogs dialogs_;
  windows::WindowsPaths paths_;
  windows::ShellLinkOpener links_;
  windows::WindowsProcessLauncher processes_;
  ShellHost host_{{paths_, dialogs_, links_, processes_, ui_, &lower_current_thread_priority},
                  [this](std::chrono::milliseconds delay, std::function<void()> function) {
                    ui_.post_after(delay, std::move(function));
                  },
                  [this](const std::string& json) { web_view_.post_json(json); }};

  std::optional<windows::ComApartment> apartment_;
  Win32Window window_;
  WebViewHost web_view_;
};

Expected<void> Win32Shell::build(const AppContext& context, Dispatcher& dispatcher) {
  host_.start(context, dispatcher, window_);
  // First of all, so that the installer finds a launcher that only shows the runtime's box.
  if (auto marked = windows::mark_launcher_running(); !marked) {
    diag::err("Could not mark the launcher as running: " + marked.error());
  }
  // Before anything is created or written: without a runtime there is nothing to show.
  auto runtime = WebView2Runtime::find();
  if (!runtime) exit_for_missing_runtime(context.identity.product_name);

  // The web view and the shell's dialogs want a single-threaded apartment on the UI thread.
  apartment_.emplace();
  if (FAILED(apartment_->result())) {
    return fail("COM is not available: " +
                windows::system_error_text(static_cast<DWORD>(apartment_->result())));
  }
  if (auto opened = ui_.open(); !opened) return opened;

  Win32Window::Events window_events{
      [this](const RECT& client) { web_view_.resize(client); },
      [this] { web_view_.parent_moved(); },
      [this] { web_view_.focus(); },
      [this] {
        web_view_.close();
        PostQuitMessage(0);
      },
  };
  if (auto created = window_.create(context.window, std::move(window_events)); !created) {
    return created;
  }
  // The page's alert belongs to the launcher window, as on Linux.
  dialogs_.set_owner(window_.handle());

  auto data_folder = web_view_data_folder(context.identity.identifier);
  if (!data_folder) return data_folder.failure();
  WebViewHost::Page page{
      kPageOrigin,
      kPageOrigin.uri_of("/" + context.window.entry),
      bridge_script(kChannel),
      [&context](std::string_view uri) {
        return respond_to_page_request(context.assets, kPageOrigin, uri);
      },
      [this](std::string_view text) { host_.receive(text); },
  };
  if (auto started = web_view_.start(*runtime, *data_folder, window_.handle(), std::move(page));
      !started) {
    return started;
  }
  window_.show();
  return {};
}

void Win32Shell::run() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Whatever tasks still post lands nowhere.
  ui_.close();
}

}  // namespace
}  // namespace webview2_shell

std::unique_ptr<Shell> create_shell() {
  return std::make_unique<webview2_shell::Win32Shell>();
}

}  // namespace drovanta
