/*
 * Decodes the PNG bytes built into the program into a pixbuf that the caller owns.
 */
#include "shell/gtk/window_icon.h"

#include <gio/gio.h>

#include <span>

#include "shell/gtk/gobject_ptr.h"

namespace drovanta::gtk_shell {

std::span<const unsigned char> window_icon_png();  // generated from data/icons/32x32.png

GdkPixbuf* load_window_icon() {
  auto png = window_icon_png();
  if (png.empty()) return nullptr;
  auto stream = GObjectPtr<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
  // The error is not collected: bytes that fail to decode give null, like an empty icon.
  return gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr);
}

}  // namespace drovanta::gtk_shell
