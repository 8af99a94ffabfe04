/*
 * Decodes the embedded PNG bytes into a pixbuf through an in-memory stream; the caller owns the
 * result, which is null when there are no bytes or decoding fails.
 */
#include "platform/linux/shell/window_icon.h"

#include <gio/gio.h>

#include <span>

namespace drovanta::linux_shell {

std::span<const unsigned char> window_icon_png();  // generated from data/icons/32x32.png

GdkPixbuf* load_window_icon() {
  auto png = window_icon_png();
  if (png.empty()) return nullptr;
  GInputStream* stream =
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return icon;
}

}  // namespace drovanta::linux_shell
