/*
 * Gives the shell a binary-compatible view of the browser component: abstract structs whose
 * vtables match the runtime's, and IIDs that make __uuidof work on them. An environment
 * asynchronously creates a controller bound to a parent window; the controller hands out the web
 * view, and the web view its settings. Events flow the other way: the runtime calls Invoke on a
 * handler with an argument object, which is read and answered through its get and put methods.
 * Declaration order is the contract, so adding, removing or moving a method in the middle
 * redirects later calls without a compile error.
 */
#pragma once

// The WebView2 COM interfaces the shell calls, declared here instead of taken from the SDK's
// package. They follow the published ABI of WebView2 SDK 1.0.992.28: each interface's IID and
// its methods in vtable order, inherited IUnknown slots first. Methods the shell never calls are
// still declared up to the last one it does, so every slot lands where the runtime puts it;
// handler and argument types of methods the shell does not call are left as IUnknown.

#include <eventtoken.h>
#include <oaidl.h>
#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

// COM objects go away through Release, never through a delete of an interface pointer, so the
// interfaces have no virtual destructor (adding one would shift every slot).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace drovanta::webview2_shell {

// Enumerations of the ABI: 32-bit values, of which the shell names only those it uses.
enum class WebResourceContext : int { All = 0 };
enum class MoveFocusReason : int { Programmatic = 0 };
// Has no enumerators because no kind is told apart by name here; with its fixed underlying type it
// can still hold whatever number get_PermissionKind writes.
enum class PermissionKind : int {};
// Default leaves the decision to the browser, which may ask the user; Allow and Deny settle it
// without a prompt.
enum class PermissionState : int { Default = 0, Allow = 1, Deny = 2 };

// Declared ahead because the interfaces refer to each other in a circle: event handlers take an
// ICoreWebView2 pointer, while ICoreWebView2 takes those handlers. Pointers to incomplete types
// are enough for the signatures.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;

// Creation is asynchronous and its result arrives here. Check error before using created; the
// pointer is only lent for the call, so keeping the environment needs a reference of its own, as
// ComPtr::share takes.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* created) = 0;
};

// Take a reference to created before returning: once the last one goes, the web view goes with the
// controller. The parent window may have been destroyed while creation was under way, in which
// case error reports a failure.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* created) = 0;
};

// The id is what RemoveScriptToExecuteOnDocumentCreated takes to undo the registration. Its text
// is only lent for the call, so copy it to keep it.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
};

// IUnknown's QueryInterface, AddRef and Release fill slots 0 to 2, so controller creation sits in
// slot 3 and CreateWebResourceResponse in slot 4.
struct ICoreWebView2Environment : IUnknown {
  // Returns before the controller exists: success here only means that the request was accepted,
  // and the real outcome comes through handler.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // The runtime may read content after this call has returned, so the stream has to own its bytes
  // or the bytes have to outlive it. All header lines go into the one headers string, separated by
  // line breaks.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                            LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;
};

// The hosting side of a view (visibility, place, focus, lifetime), where ICoreWebView2 is the
// content side. Its 23 methods fill slots 3 to 25, and ICoreWebView2Controller2 goes on at 26, so
// dropping even an uncalled method here would also shift the derived interface.
struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is in the parent's client coordinates and does not follow the parent's size by
  // itself, so a resized parent needs another call.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
  // The pattern of the event methods: add_ writes a token, and the matching remove_ takes that
  // token to end this one registration. The runtime keeps its own reference to the handler
  // meanwhile, so the caller may release the one it holds.
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* handler,
                                                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
  // Moves the keyboard focus from the host window into the page; without it the parent can be
  // active while typing does not reach the page.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* handler,
                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown* handler,
                                                              EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
  // For the host to call when the parent window moves. The bounds are relative to the parent and
  // stay equal, so the runtime cannot learn of the move from put_Bounds, and popups such as
  // drop-down lists could open at the old place.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the view down at a chosen moment instead of at the last Release. References may still be
  // held afterwards, but calls through them fail.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // The pointer comes with a reference that the caller must release; ComPtr::put fits such an out
  // parameter.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;
};

// COREWEBVIEW2_COLOR: one byte each, alpha first.
struct WebViewColour {
  // The field order is part of the ABI, since the struct travels by value as four bytes. Opaque
  // red is {255, 255, 0, 0}; written in the red-first order {255, 0, 0, 255}, the same wish would
  // mean alpha 255, red 0, green 0, blue 255, which is opaque blue.
  BYTE alpha;
  BYTE red;
  BYTE green;
  BYTE blue;
};

// Since runtime 1.0.774.44; an older runtime answers E_NOINTERFACE.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  // Slot 26, right after the base's last. Get this interface through QueryInterface on a
  // controller, not by a cast: on a runtime without it, the call would read past the end of the
  // vtable.
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(WebViewColour* colour) = 0;
  // Alpha has to be 0 (transparent) or 255 (opaque); the runtime rejects values in between.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(WebViewColour colour) = 0;
};

// Switches of one web view, as get and put pairs. A page already loaded may not pick up a change
// until the next navigation, so set them before the first Navigate.
struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* enabled) = 0;
  // While this is off, WebMessageReceived is not raised and posting messages to the page fails, so
  // a message bridge depends on it.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
};

// One message from the page. Strings returned through LPWSTR out parameters, here and in the other
// interfaces, are allocated for the caller, who frees them with CoTaskMemFree.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // The address of the document that posted the message, by which a handler can tell which page is
  // speaking.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
  // Succeeds only when the page posted a string; other values give an error here but still have a
  // JSON form. A posted string hi comes back as the two letters hi, while get_WebMessageAsJson
  // returns it with quotes, four characters.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

// Invoke runs on the thread that created the view, from its message loop, so a handler that takes
// long holds up the view's other events.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

// Only handed back to the runtime; the shell calls none of its methods.
struct ICoreWebView2WebResourceResponse : IUnknown {};

// Carries a request out and an answer back: read the address through get_Request, then pass a
// response made by the environment to put_Response. If no response is set, the request goes on as
// usual.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
  // A redirect raises the event again with the new address, so a check of get_Uri in the handler
  // sees the redirect's target too.
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // TRUE stops the navigation. Set it before Invoke returns, because the runtime acts on the value
  // then.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// Raised when the page asks for another window, for instance through window.open or a link with a
// _blank target.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** new_window) = 0;
  // TRUE tells the runtime that the host has dealt with the request. Without a web view given to
  // put_NewWindow, no window opens then; left FALSE, the runtime opens a popup of its own.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(PermissionKind* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(PermissionState* state) = 0;
  // Overrides the browser's own decision for this request; a handler that does not call it leaves
  // the state at Default.
  virtual HRESULT STDMETHODCALLTYPE put_State(PermissionState state) = 0;
};

struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

// The content side of a view: navigation, scripts, messages and events. Its 55 methods fill slots
// 3 to 57, from get_Settings to AddWebResourceRequestedFilter; Navigate, for example, is slot 5.
// Uncalled methods in between are placeholders that hold the later ones in position.
struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Only starts the load. Handlers, filters and document scripts that the first page relies on
  // have to be in place before this call.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  // An IUnknown handler parameter accepts any COM object at compile time, yet the runtime expects
  // the event's own handler interface, with Invoke in slot 3. Before passing a handler to such a
  // method, declare its interface and IID and narrow the parameter's type.
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // Frames inside the page raise this event instead of NavigationStarting. The handler type is the
  // same, so one handler object can serve both, but each registration has its own token.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown* handler,
                                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(
      ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(IUnknown* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // Registers asynchronously: wait for handler before navigating, or the first document may load
  // without the script. It then runs in each new document before the page's own scripts.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* stream,
                                                   IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // The text must be valid JSON, and the page receives the parsed value. PostWebMessageAsString
  // delivers its text as a plain string, which the page would have to parse itself.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method,
                                                               LPCWSTR parameters_json,
                                                               IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event_name,
                                                                     IUnknown** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown* handler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  // A WebResourceRequested handler is called only for addresses that match a filter added here, so
  // registering the handler alone has no effect. In uri, * stands for any run of characters and ?
  // for a single one.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                  WebResourceContext context) = 0;
};

// The runtime's own entry points (see webview2_runtime.h).
using CreateEnvironmentWithOptions = HRESULT(STDMETHODCALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using GetAvailableBrowserVersionString = HRESULT(STDMETHODCALLTYPE*)(PCWSTR browser_folder,
                                                                     LPWSTR* version);
using CreateWebViewEnvironmentWithOptionsInternal = HRESULT(STDMETHODCALLTYPE*)(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace drovanta::webview2_shell

#pragma GCC diagnostic pop

// Ties an IID to an interface so that __uuidof, which ComCallback::QueryInterface relies on, finds
// it. The numbers are the usual GUID split of one 32-bit, two 16-bit and eight single-byte parts.
// It stands outside the namespace because __CRT_UUID_DECL specialises a global template, hence the
// qualified name inside.
#define DROVANTA_WEBVIEW2_IID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  __CRT_UUID_DECL(drovanta::webview2_shell::name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)

// Each IID has to equal the runtime's bit for bit. A wrong digit still compiles and shows only at
// run time, as E_NOINTERFACE from a QueryInterface that should have matched. A new interface that
// is used with __uuidof needs an entry here as well.
DROVANTA_WEBVIEW2_IID(ICoreWebView2, 0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93,
                      0x77, 0x5e)
DROVANTA_WEBVIEW2_IID(ICoreWebView2Controller, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97,
                      0xa5, 0x60, 0x33, 0x4f)
DROVANTA_WEBVIEW2_IID(ICoreWebView2Controller2, 0xc979903e, 0xd4ca, 0x4228, 0x92, 0xeb, 0x47, 0xee,
                      0x3f, 0xa9, 0x6e, 0xab)
DROVANTA_WEBVIEW2_IID(ICoreWebView2Environment, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43,
                      0x6f, 0x46, 0xa1, 0xfc)
DROVANTA_WEBVIEW2_IID(ICoreWebView2Settings, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51,
                      0x50, 0x49, 0x9f, 0x00)
DROVANTA_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389,
                      0xc9d8, 0x4bd2, 0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
DROVANTA_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7,
                      0x4260, 0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
DROVANTA_WEBVIEW2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3,
                      0x9b11, 0x47b5, 0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)
DROVANTA_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventArgs, 0x0f99a40c, 0xe962, 0x4207, 0x9e,
                      0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49)
DROVANTA_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa, 0x8e,
                      0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2)
DROVANTA_WEBVIEW2_IID(ICoreWebView2WebResourceRequest, 0x97055cd4, 0x512c, 0x4264, 0x8b, 0x5f, 0xe3,
                      0xf4, 0x46, 0xce, 0xa6, 0xa5)
DROVANTA_WEBVIEW2_IID(ICoreWebView2WebResourceResponse, 0xaafcc94f, 0xfa27, 0x48fd, 0x97, 0xdf,
                      0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9)
DROVANTA_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventArgs, 0x453e667f, 0x12c7, 0x49d4, 0xbe,
                      0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a)
DROVANTA_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventHandler, 0xab00b74c, 0x15f1, 0x4646,
                      0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71)
DROVANTA_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventArgs, 0x5b495469, 0xe119, 0x438a, 0x9b,
                      0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49)
DROVANTA_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d, 0x432b, 0x9d,
                      0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3)
DROVANTA_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventArgs, 0x34acb11c, 0xfc37, 0x4418, 0x91,
                      0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9)
DROVANTA_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989, 0x97,
                      0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51)
DROVANTA_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventArgs, 0x973ae2ef, 0xff18, 0x4894, 0x8f,
                      0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10)
DROVANTA_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventHandler, 0x15e1c6a3, 0xc72a, 0x4df3,
                      0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd)

#undef DROVANTA_WEBVIEW2_IID
