#include "shell/gtk/gtk_dialogs.h"

#include <algorithm>
#include <future>
#include <memory>

#include "shell/gtk/gtk_ui_thread.h"

namespace drovanta::gtk_shell {
namespace {

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

using Answer = std::function<void(int response)>;

void on_dialog_response(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  // Disconnect first: destroying the dialog must not answer a second time.
  g_signal_handlers_disconnect_by_data(dialog, data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*answer)(response);
}

// The tallest a message's text may grow before it scrolls: the box, with its title bar, icon
// and buttons, then stays within the work area of the screen it opens on.
int text_height_limit(GtkWindow* owner) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = nullptr;
  if (owner != nullptr && gtk_widget_get_window(GTK_WIDGET(owner)) != nullptr) {
    monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(owner)));
  }
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle work{0, 0, 0, 768};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &work);
  return std::max(work.height * 3 / 5, 120);
}

// A message box that is not modal: it answers through a callback on the UI thread. The text is
// shown as given (not as markup), selectable, and scrolls when it is taller than the screen
// allows, so the buttons always stay within reach.
void show_message(GtkWindow* owner, const std::string& title, const std::string& text,
                  MessageKind kind, MessageButtons buttons, Answer answer) {
  GtkWidget* dialog = gtk_message_dialog_new(
      owner, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(kind),
      buttons == MessageButtons::Ok ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());

  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled),
                                             text_height_limit(owner));
  gtk_container_add(GTK_CONTAINER(scrolled), label);
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
  gtk_widget_show_all(scrolled);
  // A selectable label takes the focus and shows its whole text selected; the button keeps it.
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));

  if (owner == nullptr) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response),
                   new Answer(std::move(answer)));
  gtk_widget_show(dialog);
}

struct FolderRequest {
  std::promise<std::optional<std::string>> answer;
};

void on_folder_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<FolderRequest> request(static_cast<FolderRequest*>(data));
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      // Bytes that are not valid UTF-8 become U+FFFD.
      char* text = g_utf8_make_valid(name, -1);
      folder = text;
      g_free(text);
      g_free(name);
    }
  }
  g_object_unref(dialog);
  request->answer.set_value(std::move(folder));
}

}  // namespace

std::optional<std::string> GtkDialogs::pick_folder(const std::string& title,
                                                   const std::string& current_folder) {
  auto request = std::make_unique<FolderRequest>();
  auto answer = request->answer.get_future();
  ui_.post([title, current_folder, request = request.release()] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    const bool exists = g_file_test(current_folder.c_str(), G_FILE_TEST_IS_DIR);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog),
                                        exists ? current_folder.c_str() : g_get_home_dir());
    g_signal_connect(dialog, "response", G_CALLBACK(on_folder_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return answer.get();
}

bool GtkDialogs::message_box(const std::string& title, const std::string& text, MessageKind kind,
                             MessageButtons buttons) {
  auto answered = std::make_shared<std::promise<bool>>();
  auto answer = answered->get_future();
  ui_.post([title, text, kind, buttons, answered] {
    // No owner window: the launcher stays usable while the box is open.
    show_message(nullptr, title, text, kind, buttons,
                 [answered](int response) { answered->set_value(response == GTK_RESPONSE_OK); });
  });
  return answer.get();
}

void GtkDialogs::notify(const std::string& title, const std::string& text) {
  GtkWindow* owner = owner_;
  auto show = [owner, title, text] {
    show_message(owner, title, text, MessageKind::Info, MessageButtons::Ok, [](int) {});
  };
  if (on_ui_thread()) {
    show();
  } else {
    ui_.post(show);
  }
}

}  // namespace drovanta::gtk_shell
