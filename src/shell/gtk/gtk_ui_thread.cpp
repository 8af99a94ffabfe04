/*
 * Runs functions on the default GLib main context: each is moved to the heap, called once from an
 * idle or timeout source, and freed when that source is removed.
 */
#include "shell/gtk/gtk_ui_thread.h"

#include <glib.h>

namespace drovanta::gtk_shell {
namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source goes, even if the function never ran.
void delete_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void GtkUiThread::post(std::function<void()> function) {
  // An idle source is always deferred, also when posted from the UI thread itself.
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new std::function<void()>(std::move(function)),
                  &delete_posted);
}

void GtkUiThread::post_after(std::chrono::milliseconds delay, std::function<void()> function) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), &run_posted,
                     new std::function<void()>(std::move(function)), &delete_posted);
}

// Ownership is held while the loop runs, so before gtk_main this is false even on the thread that
// will run it.
bool on_ui_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

}  // namespace drovanta::gtk_shell
