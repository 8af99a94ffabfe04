/*
 * Brings up the web view in a chain of asynchronous steps and then carries requests and messages
 * between it and the page's callbacks. start() leads to on_environment, that to on_controller, and
 * the answer to the bridge script finally navigates to the entry document. A failure after start()
 * has returned has no caller to go to, so these steps end the process through web_view_failed. The
 * callbacks hold a plain pointer to the host, which must therefore stay alive and in place while
 * they can still arrive. The public calls do nothing until the controller or view they need
 * exists, and again after close().
 */
#include "shell/webview2/webview_host.h"

#include <objbase.h>
#include <shlwapi.h>

#include "host/page_background.h"
#include "platform/diag.h"
#include "platform/fatal.h"
#include "platform/windows/wide_text.h"
#include "shell/webview2/com_callback.h"

namespace drovanta::webview2_shell {
namespace {

using EnvironmentCreated = ComCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                       HRESULT, ICoreWebView2Environment*>;
using ControllerCreated = ComCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                      HRESULT, ICoreWebView2Controller*>;
using ScriptAdded =
    ComCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ResourceRequested = ComCallback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                      ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageReceived = ComCallback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                    ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting = ComCallback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                       ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = ComCallback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                       ICoreWebView2NewWindowRequestedEventArgs*>;
using PermissionRequested = ComCallback<ICoreWebView2PermissionRequestedEventHandler,
                                        ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>;

std::string error_text(HRESULT result) {
  return windows::system_error_text(static_cast<DWORD>(result));
}

// A string the runtime allocated, as UTF-8; the runtime's copy is freed.
std::string take_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string utf8 = windows::utf8_from_wide(text);
  CoTaskMemFree(text);
  return utf8;
}

// Turns a COM result into the Expected form that configure and add_handlers pass up, with the
// failed step named in front of the system's text.
Expected<void> checked(HRESULT result, const char* what) {
  if (FAILED(result)) return fail(std::string(what) + ": " + error_text(result));
  return {};
}

// Does not return, so the callers carry on after their check without an else branch.
[[noreturn]] void web_view_failed(const std::string& reason) {
  fatal("error while running the application: the web view could not be created: " + reason);
}

}  // namespace

Expected<void> WebViewHost::start(const WebView2Runtime& runtime,
                                  const std::filesystem::path& user_data, HWND parent, Page page) {
  // Both are stored before creation starts, because the later steps read them from the members
  // when the answers arrive.
  parent_ = parent;
  page_ = std::move(page);
  auto created = EnvironmentCreated::make([this](HRESULT result, ICoreWebView2Environment* env) {
    return on_environment(result, env);
  });
  // Success here means that creation has begun, not that there is a view yet.
  return runtime.create_environment(user_data, created.get());
}

HRESULT WebViewHost::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || environment == nullptr) web_view_failed(error_text(result));
  // The argument is only lent for the length of the callback, so a reference is kept; serve()
  // later needs the environment to build its responses.
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  auto created = ControllerCreated::make([this](HRESULT done, ICoreWebView2Controller* controller) {
    return on_controller(done, controller);
  });
  result = environment_->CreateCoreWebView2Controller(parent_, created.get());
  if (FAILED(result)) web_view_failed(error_text(result));
  return S_OK;
}

HRESULT WebViewHost::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) web_view_failed(error_text(result));
  controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
  // The order from here on matters: the view is needed by configure and add_handlers, and both
  // must be done before the navigation, so that the first request for the entry document already
  // finds its handler.
  result = controller_->get_CoreWebView2(view_.put());
  if (FAILED(result)) web_view_failed(error_text(result));
  paint_page_background();
  // Any resize that came before the controller existed was dropped, so the parent's present size
  // is read here.
  RECT bounds{};
  GetClientRect(parent_, &bounds);
  controller_->put_Bounds(bounds);
  if (auto configured = configure(); !configured) web_view_failed(configured.error());
  if (auto added = add_handlers(); !added) web_view_failed(added.error());

  // The bridge must be in place before the page's own scripts run, so the page is loaded only
  // once the script is added.
  auto script_added = ScriptAdded::make([this](HRESULT done, LPCWSTR) {
    if (!view_) return S_OK;  // closed meanwhile
    if (FAILED(done)) web_view_failed("the bridge script was refused: " + error_text(done));
    // This navigation passes through the NavigationStarting handler as well, so entry_uri has to
    // lie within page_.origin or it would be cancelled.
    const HRESULT navigated = view_->Navigate(windows::wide_from_utf8(page_.entry_uri).c_str());
    if (FAILED(navigated))
      web_view_failed("the page could not be loaded: " + error_text(navigated));
    return S_OK;
  });
  result = view_->AddScriptToExecuteOnDocumentCreated(
      windows::wide_from_utf8(page_.bridge_script).c_str(), script_added.get());
  if (FAILED(result)) web_view_failed("the bridge script was refused: " + error_text(result));
  // A focus change that reached the host before the controller was there had no effect, so the
  // focus is moved now.
  focus();
  return S_OK;
}

// Until the page paints, the view shows the page's colour rather than the runtime's white. A
// runtime too old for it keeps its white; nothing else depends on it.
void WebViewHost::paint_page_background() {
  // The colour setter belongs to a later interface than the base controller, so the runtime is
  // asked for it rather than assumed to have it.
  ComPtr<ICoreWebView2Controller2> controller;
  if (FAILED(controller_->QueryInterface(__uuidof(ICoreWebView2Controller2),
                                         reinterpret_cast<void**>(controller.put())))) {
    diag::err("The web view cannot take the page's background colour (an old WebView2 runtime)");
    return;
  }
  // The first field is alpha; 255 makes the colour fully opaque.
  controller->put_DefaultBackgroundColor(
      {255, kPageBackground.red, kPageBackground.green, kPageBackground.blue});
}

Expected<void> WebViewHost::configure() {
  ComPtr<ICoreWebView2Settings> settings;
  if (auto got = checked(view_->get_Settings(settings.put()), "no web view settings"); !got) {
    return got;
  }
  // The page depends on both of these: the bridge is itself a script, and its messages reach
  // receive() through the web message channel.
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  // No zoom hot keys, no developer tools, no link preview in a status bar: a launcher, not a
  // browser.
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  return {};
}

Expected<void> WebViewHost::add_handlers() {
  // Each registration overwrites the same token. None is kept, since no handler is removed one by
  // one; they stay for as long as the view does.
  EventRegistrationToken token{};
  const std::wstring filter = windows::wide_from_utf8(page_.origin.uri_of("/*"));
  // The filter and the handler below belong together: without a matching filter the runtime does
  // not raise the event, and the page's requests would never reach serve().
  if (auto added =
          checked(view_->AddWebResourceRequestedFilter(filter.c_str(), WebResourceContext::All),
                  "the page's origin cannot be served");
      !added) {
    return added;
  }
  auto requested = ResourceRequested::make(
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return serve(args);
      });
  if (auto added = checked(view_->add_WebResourceRequested(requested.get(), &token),
                           "the page's origin cannot be served");
      !added) {
    return added;
  }
  auto received =
      MessageReceived::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        return receive(args);
      });
  if (auto added = checked(view_->add_WebMessageReceived(received.get(), &token),
                           "the page's messages cannot be received");
      !added) {
    return added;
  }
  // The window only ever shows the launcher's own page: a dropped file or a stray link must not
  // replace it, and nothing opens a second window.
  auto navigating = NavigationStarting::make(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        // An address that cannot be read is cancelled like a foreign one. take_string runs only
        // after get_Uri has succeeded, and it frees the string.
        if (FAILED(args->get_Uri(&uri)) || !page_.origin.contains(take_string(uri))) {
          args->put_Cancel(TRUE);
        }
        return S_OK;
      });
  auto new_window =
      NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        // Marking the request as handled without supplying a window means that none is opened.
        return args->put_Handled(TRUE);
      });
  // The page asks for no device or browser permission.
  auto permission = PermissionRequested::make(
      [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        // Setting the state here answers the request at once, so the user sees no prompt.
        return args->put_State(PermissionState::Deny);
      });
  // Registration stops at the first failure. The caller treats that as fatal, so nothing
  // registered before it needs undoing.
  if (FAILED(view_->add_NavigationStarting(navigating.get(), &token)) ||
      FAILED(view_->add_NewWindowRequested(new_window.get(), &token)) ||
      FAILED(view_->add_PermissionRequested(permission.get(), &token))) {
    return fail("the page's navigation cannot be limited");
  }
  return {};
}

// Answers one request from page_.serve. Returning S_OK without setting a response leaves the
// request to the runtime's normal handling, which is what happens on the early exits.
HRESULT WebViewHost::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return S_OK;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return S_OK;
  // The callback gets a view of a temporary string that lives until the end of this statement, so
  // it must copy whatever it wants to keep.
  auto answer = page_.serve(take_string(uri));
  if (!answer) return S_OK;
  // SHCreateMemStream copies the bytes, so the response does not depend on answer after this
  // function ends. The stream comes with one reference, which is adopted rather than added to.
  auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(answer->body.data()), static_cast<UINT>(answer->body.size())));
  if (!stream) return E_OUTOFMEMORY;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT result = environment_->CreateWebResourceResponse(
      stream.get(), answer->status, windows::wide_from_utf8(answer->reason).c_str(),
      windows::wide_from_utf8("Content-Type: " + answer->content_type).c_str(), response.put());
  if (FAILED(result)) {
    diag::err("A page file could not be answered: " + error_text(result));
    return S_OK;
  }
  return args->put_Response(response.get());
}

HRESULT WebViewHost::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR text = nullptr;
  // The bridge posts strings only; anything else is not a call.
  if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return S_OK;
  // As in serve(), the text is valid for this call only; the receiver runs to its end before the
  // string is released.
  page_.receive(take_string(text));
  return S_OK;
}

void WebViewHost::resize(const RECT& bounds) {
  if (controller_) controller_->put_Bounds(bounds);
}

void WebViewHost::parent_moved() {
  // The runtime does not notice by itself that the parent window moved, and needs to be told so
  // that it can place things like popups correctly.
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebViewHost::focus() {
  if (controller_) controller_->MoveFocus(MoveFocusReason::Programmatic);
}

void WebViewHost::post_json(const std::string& json) {
  if (!view_) return;
  // The text must be valid JSON, or the runtime refuses it. A refused message is logged and not
  // sent again.
  const HRESULT result = view_->PostWebMessageAsJson(windows::wide_from_utf8(json).c_str());
  if (FAILED(result)) diag::err("A message to the page was lost: " + error_text(result));
}

void WebViewHost::close() {
  // The view goes first: an empty view_ is the sign of a closed host, which post_json and a late
  // answer to the bridge script both test. A second close() finds no controller and does not call
  // Close() again.
  view_.reset();
  if (controller_) controller_->Close();
  controller_.reset();
  environment_.reset();
}

}  // namespace drovanta::webview2_shell
