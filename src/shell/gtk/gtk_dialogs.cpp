#include "shell/gtk/gtk_dialogs.h"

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

// A message box that is not modal: it answers through a callback on the UI thread.
void show_message(GtkWindow* owner, const std::string& title, const std::string& text,
                  MessageKind kind, MessageButtons buttons, Answer answer) {
  GtkWidget* dialog = gtk_message_dialog_new(
      owner, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(kind),
      buttons == MessageButtons::Ok ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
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

std::optional<std::string> GtkDialogs::pick_folder(const std::string& title) {
  auto request = std::make_unique<FolderRequest>();
  auto answer = request->answer.get_future();
  ui_.post([title, request = request.release()] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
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

void GtkDialogs::ask(const std::string& title, const std::string& text,
                     std::function<void(bool)> on_answer) {
  show_message(
      owner_, title, text, MessageKind::Info, MessageButtons::OkCancel,
      [on_answer = std::move(on_answer)](int response) { on_answer(response == GTK_RESPONSE_OK); });
}

}  // namespace drovanta::gtk_shell
