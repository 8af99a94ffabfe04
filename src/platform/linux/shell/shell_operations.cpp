/*
 * Carries out the window, dialog, event, link and application calls that the page makes to the
 * shell itself. run first checks the operation's name against those granted to the window, then
 * picks a branch by name and hands the result to the caller's reply. Window calls go through
 * window_operation, which acts on the GTK window or reads its state. Arguments come from the page
 * as JSON and are read leniently, a missing text counting as empty.
 */
#include "platform/linux/shell/shell_operations.h"

#include "launch/open_url.h"

namespace drovanta::linux_shell {
namespace {

// A missing key, a value of another type, or args that are not an object all give an empty string
// instead of an exception.
std::string string_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void start_dragging(GtkWindow* window) {
  // The press that started the drag has already reached the page: take the pointer's
  // current position instead of the event's.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // The position is in root window coordinates, which is what gtk_window_begin_move_drag expects.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Button 1 is the primary button. GDK_CURRENT_TIME stands in for the timestamp of the press,
  // which is not at hand here.
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

Json size_json(int width, int height) {
  return Json{{"width", width}, {"height", height}};
}
Json position_json(int x, int y) {
  return Json{{"x", x}, {"y", y}};
}

}  // namespace

Expected<Json> ShellOperations::window_operation(const std::string& operation) {
  GtkWidget* widget = GTK_WIDGET(window_);
  // There is no GdkWindow until the widget is realised; the state is then 0 and the queries that
  // test its bits answer false.
  GdkWindow* surface = gtk_widget_get_window(widget);
  const GdkWindowState state =
      surface != nullptr ? gdk_window_get_state(surface) : static_cast<GdkWindowState>(0);
  int a = 0;
  int b = 0;
  if (operation == "window.minimize") {
    gtk_window_iconify(window_);
  } else if (operation == "window.close") {
    gtk_window_close(window_);
  } else if (operation == "window.start_dragging") {
    start_dragging(window_);
  } else if (operation == "window.toggle_maximize") {
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  } else if (operation == "window.title") {
    // GTK returns null for a window without a title, and a null pointer must not be made into a
    // JSON string.
    return Json(gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "");
  } else if (operation == "window.inner_size" || operation == "window.outer_size") {
    gtk_window_get_size(window_, &a, &b);
    return size_json(a, b);
  } else if (operation == "window.inner_position" || operation == "window.outer_position") {
    gtk_window_get_position(window_, &a, &b);
    return position_json(a, b);
  } else if (operation == "window.scale_factor") {
    return Json(gtk_widget_get_scale_factor(widget));
  } else if (operation == "window.is_maximized") {
    return Json(static_cast<bool>(gtk_window_is_maximized(window_)));
  } else if (operation == "window.is_minimized") {
    return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  } else if (operation == "window.is_fullscreen") {
    return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  } else if (operation == "window.is_focused") {
    return Json(static_cast<bool>(gtk_window_is_active(window_)));
  } else if (operation == "window.is_decorated") {
    return Json(static_cast<bool>(gtk_window_get_decorated(window_)));
  } else if (operation == "window.is_resizable") {
    return Json(static_cast<bool>(gtk_window_get_resizable(window_)));
  } else if (operation == "window.is_visible") {
    return Json(static_cast<bool>(gtk_widget_get_visible(widget)));
  } else if (operation == "window.is_minimizable" || operation == "window.is_maximizable" ||
             operation == "window.is_closable" || operation == "window.is_enabled") {
    return Json(true);
  } else if (operation == "window.is_always_on_top") {
    return Json((state & GDK_WINDOW_STATE_ABOVE) != 0);
  } else {
    return fail("shell operation " + operation + " is not available on this platform");
  }
  // Reached by the operations that act on the window; queries have returned their value above.
  return Json(nullptr);
}

Expected<Json> ShellOperations::open_link(const Json& args) {
  std::string url = string_arg(args, "url");
  // Checked before the desktop sees the URL, since its default handler could be any installed
  // program.
  if (!is_allowed_url(url)) return fail("only http, https, mailto and tel links may be opened");
  auto opened = links_.open(url);
  if (!opened) return opened.failure();
  return Json(nullptr);
}

// Every branch replies before returning except confirm and ask, which reply once the dialog calls
// back.
void ShellOperations::run(const std::string& operation, const Json& args, const Reply& reply) {
  // Comes before any branch, so an operation that was not granted has no effect.
  if (context_.granted_operations.count(operation) == 0) {
    reply(fail("shell operation " + operation + " is not allowed for window " +
               context_.window.label));
    return;
  }
  if (operation.starts_with("window.")) {
    reply(window_operation(operation));
  } else if (operation == "dialog.message") {
    dialogs_.notify(context_.identity.product_name, string_arg(args, "message"));
    reply(Json(nullptr));
  } else if (operation == "dialog.confirm" || operation == "dialog.ask") {
    // The lambda copies reply, because the reference may no longer be valid when the user answers.
    dialogs_.ask(context_.identity.product_name, string_arg(args, "message"),
                 [reply](bool ok) { reply(Json(ok)); });
  } else if (operation == "event.listen" || operation == "event.unlisten") {
    reply(Json(nullptr));  // listeners live in the page; nothing to keep here
  } else if (operation == "event.emit" || operation == "event.emit_to") {
    // args is const, and reading an absent key through operator[] is undefined there, so contains
    // is asked first; without a payload the event carries null. Emitting before replying lets the
    // shell's answer deliver the event ahead of itself.
    events_.emit(string_arg(args, "event"), args.contains("payload") ? args["payload"] : Json());
    reply(Json(nullptr));
  } else if (operation == "opener.open_url") {
    reply(open_link(args));
  } else if (operation == "app.name") {
    reply(Json(context_.identity.product_name));
  } else if (operation == "app.version") {
    reply(Json(context_.identity.version));
  } else if (operation == "app.identifier") {
    reply(Json(context_.identity.identifier));
  } else {
    reply(fail("shell operation " + operation + " is not available on this platform"));
  }
}

}  // namespace drovanta::linux_shell
