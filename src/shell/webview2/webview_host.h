#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "host/page_assets.h"
#include "shell/webview2/com_ptr.h"
#include "shell/webview2/webview2.h"
#include "shell/webview2/webview2_runtime.h"

namespace drovanta::webview2_shell {

// The web view filling the window. It is created asynchronously on the UI thread's message loop;
// once there, it answers the page's requests, places the bridge script, loads the entry document
// and carries messages both ways. The window only ever shows the launcher's own page.
class WebViewHost {
 public:
  struct Page {
    PageOrigin origin{""};  // set by start()
    std::string entry_uri;
    std::string bridge_script;
    // Answers a request to the page's origin; nothing leaves it to the web view.
    std::function<std::optional<AssetResponse>(std::string_view uri)> serve;
    // Takes one message from the page.
    std::function<void(std::string_view text)> receive;
  };

  // Starts creating the web view in the parent's client area. A failure on the way is fatal.
  Expected<void> start(const WebView2Runtime& runtime, const std::filesystem::path& user_data,
                       HWND parent, Page page);
  void resize(const RECT& bounds);
  void parent_moved();
  void focus();
  // Posts one JSON message to the page; dropped while there is no web view.
  void post_json(const std::string& json);
  void close();

 private:
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  void paint_page_background();
  Expected<void> configure();
  Expected<void> add_handlers();
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT receive(ICoreWebView2WebMessageReceivedEventArgs* args);

  HWND parent_ = nullptr;
  Page page_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
};

}  // namespace drovanta::webview2_shell
