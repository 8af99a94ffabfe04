#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace drovanta::gtk_shell {

// The 32 x 32 application icon compiled into the program, or null when the build has none.
GdkPixbuf* load_window_icon();

}  // namespace drovanta::gtk_shell
