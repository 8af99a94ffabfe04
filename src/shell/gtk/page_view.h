#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace drovanta::gtk_shell {

// The web view filling the window: it shows only the launcher's own page, places the bridge
// script before the page's scripts and carries messages both ways.
class PageView {
 public:
  using Receive = std::function<void(std::string_view text)>;

  // Creates the view; every message from the page goes to receive, on the UI thread.
  void create(WebKitWebContext* web_context, bool automated, Receive receive);
  WebKitWebView* view() const { return view_; }
  // Where the view's address points to after create(); the caller's pointer to the view.
  WebKitWebView** view_slot() { return &view_; }
  void load(const std::string& uri);
  // Posts one JSON message to the page's bridge.
  void post_json(const std::string& json);

 private:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);

  WebKitWebView* view_ = nullptr;  // owned by the window it is placed in
  Receive receive_;
};

}  // namespace drovanta::gtk_shell
