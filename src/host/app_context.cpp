#include "host/app_context.h"

namespace drovanta {

std::set<std::string> granted_shell_operations() {
  return {// window: the page's own controls, and reading state
          "window.minimize", "window.close", "window.start_dragging", "window.toggle_maximize",
          "window.title", "window.theme", "window.scale_factor", "window.inner_position",
          "window.outer_position", "window.inner_size", "window.outer_size",
          "window.current_monitor", "window.primary_monitor", "window.available_monitors",
          "window.monitor_from_point", "window.cursor_position", "window.get_all_windows",
          "window.is_fullscreen", "window.is_minimized", "window.is_maximized", "window.is_focused",
          "window.is_decorated", "window.is_resizable", "window.is_maximizable",
          "window.is_minimizable", "window.is_closable", "window.is_visible", "window.is_enabled",
          "window.is_always_on_top",
          // events
          "event.listen", "event.unlisten", "event.emit", "event.emit_to",
          // native dialogs
          "dialog.message", "dialog.ask", "dialog.confirm", "dialog.open", "dialog.save",
          // links, limited to mailto:, tel:, http:// and https://
          "opener.open_url", "opener.reveal_item_in_dir",
          // application
          "app.name", "app.version", "app.identifier", "app.shell_version", "app.bundle_type",
          // paths
          "path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname",
          "path.extname", "path.basename", "path.is_absolute"};
}

Expected<AppContext> build_app_context(std::span<const StoredAsset> assets) {
  AppContext context{AppIdentity{}, WindowConfig{}, granted_shell_operations(), AssetTable(assets)};
  if (context.assets.find("/" + context.window.entry) == nullptr) {
    return fail("the embedded page has no " + context.window.entry);
  }
  return context;
}

}  // namespace drovanta
