/*
 * Carries out the operations the page asks for by name and answers through the reply callback. The
 * entry point checks the grant, then picks a branch by name; names starting with "window." go on
 * to a second chain that acts on the window or reads its state. Failures travel in the same reply
 * as results. Except for the confirmation dialogs, the reply is called before the entry point
 * returns; those wait for the user in a task and post their answer back to the UI thread.
 */
#include "platform/windows/shell/shell_operations.h"

#include "launch/open_url.h"

namespace drovanta::windows_shell {
namespace {

// A missing key and a value of another type both give an empty string, so callers cannot tell them
// from an argument that is really empty.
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

}  // namespace

Expected<Json> ShellOperations::window_operation(const std::string& operation) {
  if (operation == "window.minimize") {
    window_.minimize();
    return Json(nullptr);
  }
  if (operation == "window.close") {
    // The window closes only after the current message, so the reply to this call is still made
    // first.
    window_.close();
    return Json(nullptr);
  }
  if (operation == "window.start_dragging") {
    window_.start_dragging();
    return Json(nullptr);
  }
  if (operation == "window.toggle_maximize") {
    // The window keeps its fixed size, as Windows does for windows that cannot be resized.
    return Json(nullptr);
  }
  if (operation == "window.is_decorated" || operation == "window.is_resizable") {
    return Json(operation == "window.is_decorated" ? context_.window.decorated
                                                   : context_.window.resizable);
  }
  if (operation == "window.is_fullscreen") return Json(false);
  if (operation == "window.is_minimizable" || operation == "window.is_maximizable" ||
      operation == "window.is_closable" || operation == "window.is_enabled") {
    return Json(true);
  }
  // One snapshot serves the queries below. The operations above return without needing it, while
  // an unknown name takes it too before it fails.
  const WindowState state = window_.state();
  if (operation == "window.title") return Json(state.title);
  if (operation == "window.inner_size") return size_json(state.inner_width, state.inner_height);
  if (operation == "window.outer_size") return size_json(state.outer_width, state.outer_height);
  if (operation == "window.inner_position") return position_json(state.inner_x, state.inner_y);
  if (operation == "window.outer_position") return position_json(state.outer_x, state.outer_y);
  if (operation == "window.scale_factor") return Json(state.scale_factor);
  if (operation == "window.is_maximized") return Json(state.maximized);
  if (operation == "window.is_minimized") return Json(state.minimized);
  if (operation == "window.is_focused") return Json(state.focused);
  if (operation == "window.is_visible") return Json(state.visible);
  if (operation == "window.is_always_on_top") return Json(state.always_on_top);
  return fail("shell operation " + operation + " is not available on this platform");
}

Expected<Json> ShellOperations::open_link(const Json& args) {
  std::string url = string_arg(args, "url");
  // The check must come before the opener, because the address comes from the page and opening it
  // starts a handler on the system.
  if (!is_allowed_url(url)) return fail("only http, https, mailto and tel links may be opened");
  auto opened = services_.links.open(url);
  if (!opened) return opened.failure();
  return Json(nullptr);
}

// The box waits for the user, so it is shown from a task; the answer comes back to the UI thread.
void ShellOperations::confirm(const std::string& message, const Reply& reply) {
  // The task captures this reference and copies of the title, message and reply, but not this
  // object, since the caller's arguments may be gone when the user answers. The services must
  // therefore outlive the task.
  Services& services = services_;
  std::string title = context_.identity.product_name;
  services.tasks.spawn([&services, title, message, reply] {
    const bool ok =
        services.dialogs.message_box(title, message, MessageKind::Info, MessageButtons::OkCancel);
    services.ui.post([reply, ok] { reply(Json(ok)); });
  });
}

void ShellOperations::run(const std::string& operation, const Json& args, const Reply& reply) {
  // Checked before any dispatch, so an operation without a grant gets this error even when no
  // branch below knows it.
  if (context_.granted_operations.count(operation) == 0) {
    reply(fail("shell operation " + operation + " is not allowed for window " +
               context_.window.label));
    return;
  }
  if (operation.starts_with("window.")) {
    reply(window_operation(operation));
  } else if (operation == "dialog.message") {
    services_.dialogs.notify(context_.identity.product_name, string_arg(args, "message"));
    reply(Json(nullptr));
  } else if (operation == "dialog.confirm" || operation == "dialog.ask") {
    confirm(string_arg(args, "message"), reply);
  } else if (operation == "event.listen" || operation == "event.unlisten") {
    reply(Json(nullptr));  // listeners live in the page; nothing to keep here
  } else if (operation == "event.emit" || operation == "event.emit_to") {
    // Without a payload the event carries a JSON null.
    services_.events.emit(string_arg(args, "event"),
                          args.contains("payload") ? args["payload"] : Json());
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

}  // namespace drovanta::windows_shell
