/*
 * Answers the page's shell operations by name. run() checks the name against the operations
 * granted in the context, looks it up in one static table and calls the handler with the instance,
 * so the table itself holds no window or services. A handler replies before run() returns, except
 * those that go through confirm(), which reply later by way of a task and a post back to the UI
 * thread.
 */
#include "host/shell_operations.h"

#include "launch/open_url.h"

namespace drovanta {
namespace {

// A missing key and a value of another type both give an empty string, so handlers need no error
// path of their own: {"url": 5} reaches open_link as "", which has no scheme and is refused.
std::string string_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json size_json(int width, int height) {
  return Json{{"width", width}, {"height", height}};
}
Json position_json(int x, int y) {
  return Json{{"x", x}, {"y", y}};
}

using Handler = ShellOperations::Handler;

}  // namespace

// The small lambdas below are factories: each takes what differs between similar operations and
// returns a finished handler. The handlers outlive this call in the static table, so they capture
// by value, never by reference to a local.
const std::map<std::string, Handler>& ShellOperations::table() {
  // Reads one field of the window's state.
  auto state = [](auto field) -> Handler {
    // Takes a fresh snapshot on each request, so two queries in a row may see different window
    // states.
    return [field](ShellOperations& self, const Json&, const Reply& reply) {
      reply(Json(field(self.window_.state())));
    };
  };
  auto act = [](void (WindowControl::*action)()) -> Handler {
    // The member pointer names a virtual method, so the call lands in the shell's own
    // implementation. The null reply only says that the action was called, not that the window has
    // already changed.
    return [action](ShellOperations& self, const Json&, const Reply& reply) {
      (self.window_.*action)();
      reply(Json(nullptr));
    };
  };
  auto answer = [](Json value) -> Handler {
    return [value](ShellOperations&, const Json&, const Reply& reply) { reply(value); };
  };
  // Granted to the window, but nothing in the launcher needs it and no shell provides it.
  auto unavailable = [](const std::string& name) -> Handler {
    return [name](ShellOperations&, const Json&, const Reply& reply) {
      reply(fail("shell operation " + name + " is not available in this launcher"));
    };
  };
  auto identity = [](std::string AppIdentity::*field) -> Handler {
    // Holds only which field to read; the identity comes from the calling instance's context at
    // the time of the request.
    return [field](ShellOperations& self, const Json&, const Reply& reply) {
      reply(Json(self.context_.identity.*field));
    };
  };

  // Built on the first call and shared by all instances afterwards. The [&] capture is sound
  // because this lambda runs at once, while the factories above still exist.
  static const std::map<std::string, Handler> operations = [&] {
    std::map<std::string, Handler> table{
        // window: the page's own controls, and reading its state
        {"window.minimize", act(&WindowControl::minimize)},
        {"window.close", act(&WindowControl::close)},
        {"window.start_dragging", act(&WindowControl::start_dragging)},
        {"window.toggle_maximize", act(&WindowControl::toggle_maximize)},
        {"window.title", state([](const WindowState& s) { return s.title; })},
        {"window.scale_factor", state([](const WindowState& s) { return s.scale_factor; })},
        {"window.inner_position",
         state([](const WindowState& s) { return position_json(s.inner_x, s.inner_y); })},
        {"window.outer_position",
         state([](const WindowState& s) { return position_json(s.outer_x, s.outer_y); })},
        {"window.inner_size",
         state([](const WindowState& s) { return size_json(s.inner_width, s.inner_height); })},
        {"window.outer_size",
         state([](const WindowState& s) { return size_json(s.outer_width, s.outer_height); })},
        {"window.is_fullscreen", state([](const WindowState& s) { return s.fullscreen; })},
        {"window.is_minimized", state([](const WindowState& s) { return s.minimized; })},
        {"window.is_maximized", state([](const WindowState& s) { return s.maximized; })},
        {"window.is_focused", state([](const WindowState& s) { return s.focused; })},
        {"window.is_decorated", state([](const WindowState& s) { return s.decorated; })},
        {"window.is_resizable", state([](const WindowState& s) { return s.resizable; })},
        {"window.is_visible", state([](const WindowState& s) { return s.visible; })},
        {"window.is_always_on_top", state([](const WindowState& s) { return s.always_on_top; })},
        {"window.is_maximizable", answer(true)},
        {"window.is_minimizable", answer(true)},
        {"window.is_closable", answer(true)},
        {"window.is_enabled", answer(true)},
        // events: listeners live in the page; emitting goes through the event sink
        {"event.listen", answer(nullptr)},
        {"event.unlisten", answer(nullptr)},
        {"event.emit",
         [](ShellOperations& self, const Json& args, const Reply& reply) {
           // The contains() test is required: reading an absent key from a const Json is
           // undefined. An event without a payload is emitted with null.
           self.services_.events.emit(string_arg(args, "event"),
                                      args.contains("payload") ? args["payload"] : Json());
           reply(Json(nullptr));
         }},
        // native dialogs
        {"dialog.message",
         [](ShellOperations& self, const Json& args, const Reply& reply) {
           self.services_.dialogs.notify(self.context_.identity.product_name,
                                         string_arg(args, "message"));
           reply(Json(nullptr));
         }},
        {"dialog.confirm",
         [](ShellOperations& self, const Json& args, const Reply& reply) {
           self.confirm(string_arg(args, "message"), reply);
         }},
        // links
        {"opener.open_url", [](ShellOperations& self, const Json& args,
                               const Reply& reply) { reply(self.open_link(args)); }},
        // application
        {"app.name", identity(&AppIdentity::product_name)},
        {"app.version", identity(&AppIdentity::version)},
        {"app.identifier", identity(&AppIdentity::identifier)},
    };
    // Aliases are copied once the main entries exist. "event.emit_to" therefore reads only the
    // event and payload, and a target in its arguments has no effect; "dialog.ask" shows the same
    // OK and Cancel box as "dialog.confirm".
    table["event.emit_to"] = table["event.emit"];
    table["dialog.ask"] = table["dialog.confirm"];
    for (const char* name : {"window.theme",
                             "window.current_monitor",
                             "window.primary_monitor",
                             "window.available_monitors",
                             "window.monitor_from_point",
                             "window.cursor_position",
                             "window.get_all_windows",
                             "dialog.open",
                             "dialog.save",
                             "opener.reveal_item_in_dir",
                             "app.shell_version",
                             "app.bundle_type",
                             "path.resolve_directory",
                             "path.resolve",
                             "path.normalize",
                             "path.join",
                             "path.dirname",
                             "path.extname",
                             "path.basename",
                             "path.is_absolute"}) {
      // Assignment replaces an existing entry, so a name listed here must not also have a working
      // handler above. Being in the table, these names count as granted and get "not available"
      // rather than "not allowed".
      table[name] = unavailable(name);
    }
    return table;
  }();
  return operations;
}

// Derived from the table's keys, so adding an operation there also adds its name here.
std::set<std::string> granted_shell_operations() {
  std::set<std::string> names;
  for (const auto& [name, handler] : ShellOperations::table()) names.insert(name);
  return names;
}

Expected<Json> ShellOperations::open_link(const Json& args) {
  std::string url = string_arg(args, "url");
  if (!is_allowed_url(url)) return fail(std::string(kAllowedUrls));
  auto opened = services_.links.open(url);
  if (!opened) return opened.failure();
  return Json(nullptr);
}

// The box waits for the user, so it is shown from a task; the answer comes back to the UI thread.
void ShellOperations::confirm(const std::string& message, const Reply& reply) {
  // The task captures this reference and not the object, and copies the title, message and reply,
  // because the caller's references may be gone by the time the user answers.
  Services& services = services_;
  std::string title = context_.identity.product_name;
  services.tasks.spawn([&services, title, message, reply] {
    const bool ok =
        services.dialogs.message_box(title, message, MessageKind::Info, MessageButtons::OkCancel);
    // The reply must be made on the UI thread, and this line still runs on the task's thread.
    services.ui.post([reply, ok] { reply(Json(ok)); });
  });
}

void ShellOperations::run(const std::string& operation, const Json& args, const Reply& reply) {
  // The grant is tested before the lookup, so an unknown name is reported as not allowed.
  if (context_.granted_operations.count(operation) == 0) {
    reply(fail("shell operation " + operation + " is not allowed for window " +
               context_.window.label));
    return;
  }
  auto handler = table().find(operation);
  // Covers a name the context grants but the table lacks; without it the call below would
  // dereference end().
  if (handler == table().end()) {
    reply(fail("shell operation " + operation + " is not available in this launcher"));
    return;
  }
  handler->second(*this, args, reply);
}

}  // namespace drovanta
