/*
 * Builds the launcher's top-level window, then carries out commands and state queries on it. They
 * all work on window_, which create sets, so create must come first. The GTK calls are made
 * directly, with no hop to another thread, so callers must be on the UI thread. Destroying the
 * window quits the main loop.
 */
#include "shell/gtk/gtk_window.h"

#include <fmt/format.h>

#include <string>

#include "host/page_background.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/window_icon.h"

namespace drovanta::gtk_shell {
namespace {

// The window is painted in the page's colour, not the theme's, for the moment before the web
// view draws.
void paint_page_background(GtkWidget* widget) {
  // Doubled braces are fmt's escape for single ones, and each channel is padded to two hex digits:
  // red 10, green 20, blue 30 would give #0a141e.
  const std::string css =
      fmt::format("window {{ background-color: #{:02x}{:02x}{:02x}; }}", kPageBackground.red,
                  kPageBackground.green, kPageBackground.blue);
  // The style context takes its own reference to the provider, so the colour stays after this one
  // is dropped on return.
  auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

void GtkWindowControl::create(const WindowConfig& config) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_decorated(window_, config.decorated);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_default_size(window_, config.width, config.height);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // A null icon is skipped and the window goes on without one; otherwise the window keeps its own
  // reference.
  if (auto icon = GObjectPtr<GdkPixbuf>::adopt(load_window_icon())) {
    gtk_window_set_icon(window_, icon.get());
  }
  paint_page_background(GTK_WIDGET(window_));
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
}

void GtkWindowControl::minimize() {
  gtk_window_iconify(window_);
}

void GtkWindowControl::close() {
  // This only asks for the close, as a window manager's button would; the destruction, and with it
  // the end of the main loop, follows later from the loop.
  gtk_window_close(window_);
}

void GtkWindowControl::start_dragging() {
  // The press that started the drag has already reached the page: take the pointer's
  // current position instead of the event's.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  // The device position is in root window coordinates, which gtk_window_begin_move_drag expects;
  // the 1 passed there is the primary mouse button.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

void GtkWindowControl::toggle_maximize() {
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

WindowState GtkWindowControl::state() {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* surface = gtk_widget_get_window(widget);
  // Before the window is realized it has no GdkWindow, so the flags are 0 and minimized,
  // fullscreen and always_on_top read as false.
  const GdkWindowState flags =
      surface != nullptr ? gdk_window_get_state(surface) : static_cast<GdkWindowState>(0);
  WindowState state;
  const char* title = gtk_window_get_title(window_);
  state.title = title != nullptr ? title : "";
  gtk_window_get_size(window_, &state.inner_width, &state.inner_height);
  gtk_window_get_position(window_, &state.inner_x, &state.inner_y);
  // The window has no decorations of its own, so outside and inside are one.
  state.outer_x = state.inner_x;
  state.outer_y = state.inner_y;
  state.outer_width = state.inner_width;
  state.outer_height = state.inner_height;
  // The sizes above are in GTK's logical pixels: a width of 800 at a scale factor of 2 covers 1600
  // device pixels.
  state.scale_factor = gtk_widget_get_scale_factor(widget);
  state.maximized = gtk_window_is_maximized(window_);
  state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  state.focused = gtk_window_is_active(window_);
  state.visible = gtk_widget_get_visible(widget);
  state.decorated = gtk_window_get_decorated(window_);
  state.resizable = gtk_window_get_resizable(window_);
  state.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
  return state;
}

}  // namespace drovanta::gtk_shell
