/*
 * Provides the page's services through GTK and the desktop. The file dialog answers from its
 * response signal and the clipboard is written directly, while notifications and reveal block and
 * so go through run_blocking, which works on the task runner and posts the reply to the main
 * thread. The dialog and the clipboard also use window_, which may still be null.
 */
#include "window/shell_services.gtk.hpp"

#include <memory>
#include <utility>

#include "platform/file_manager.hpp"
#include "platform/glib_handles.hpp"
#include "shell/file_choice.hpp"
#include "window/desktop_notifications.hpp"
#include "window/main_thread.hpp"

namespace tollimerra {
namespace {

// GTK 4.10 replaces the chooser with GtkFileDialog; this build targets 4.8.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void on_file_chosen(GtkNativeDialog* dialog, int response, gpointer data) {
  // Takes back the reply that open_file allocated for the signal, so it is freed on return; the
  // handler must therefore run only once per dialog.
  std::unique_ptr<ServiceReply> reply(static_cast<ServiceReply*>(data));
  // Null remains the answer for any response other than accept, such as closing the dialog.
  Result<Json> answer = Json(nullptr);
  if (response == GTK_RESPONSE_ACCEPT) {
    glib::Object<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    // g_file_get_path gives null for a file without a local path, for example one at a remote
    // location.
    glib::String path(file ? g_file_get_path(file.get()) : nullptr);
    if (path) {
      answer = Json(chosen_item(path.get()));
    } else {
      answer = failure("The chosen file is not on this computer's file system");
    }
  }
  // GTK does not own a native dialog, so this drops the reference from its creation; the dialog
  // must not be used afterwards.
  g_object_unref(dialog);
  (*reply)(std::move(answer));
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

GtkShellServices::GtkShellServices(std::string application_name, TaskRunner& runner)
    : application_name_(std::move(application_name)), runner_(runner) {}

// Neither closure captures this, so work has to carry what it needs by value.
void GtkShellServices::run_blocking(std::function<Result<Json>()> work, ServiceReply reply) {
  runner_.spawn([work = std::move(work), reply = std::move(reply)]() {
    Result<Json> result = work();
    post_to_main_thread([reply, result = std::move(result)]() { reply(result); });
  });
}

void GtkShellServices::open_file(const FileFilter& filter, ServiceReply reply) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Choose a File to Notarize", window_,
                                                              GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  GtkFileFilter* file_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(file_filter, filter.name.c_str());
  for (const auto& extension : filter.extensions) gtk_file_filter_add_suffix(file_filter, extension.c_str());
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), file_filter);
  // The chooser holds its own reference to the filter by now, so the one from its creation is
  // released.
  g_object_unref(file_filter);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(chooser, "response", G_CALLBACK(on_file_chosen), new ServiceReply(std::move(reply)));
  // Returns without waiting for a choice; on_file_chosen delivers the answer.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkShellServices::notification_permission(ServiceReply reply) {
  // An absent service is the answer false here, whereas request_notification_permission passes the
  // error on.
  run_blocking([]() -> Result<Json> { return Json(check_desktop_notifications().has_value()); }, std::move(reply));
}

void GtkShellServices::request_notification_permission(ServiceReply reply) {
  // The desktop asks nobody's permission: notifications are granted exactly
  // when its notification service answers.
  run_blocking(
      []() -> Result<Json> {
        if (auto available = check_desktop_notifications(); !available) return failure(available.error());
        return Json("granted");
      },
      std::move(reply));
}

void GtkShellServices::show_notification(const std::string& title, const std::string& body, ServiceReply reply) {
  run_blocking(
      [name = application_name_, title, body]() -> Result<Json> {
        // Works on copies of the texts, since the caller's references may be gone when the runner
        // gets to it.
        if (auto shown = show_desktop_notification(name, title, body); !shown) return failure(shown.error());
        return Json(nullptr);
      },
      std::move(reply));
}

void GtkShellServices::reveal(const std::string& path, ServiceReply reply) {
  run_blocking(
      [path]() -> Result<Json> {
        if (auto revealed = reveal_in_file_manager(path); !revealed) return failure(revealed.error());
        return Json(nullptr);
      },
      std::move(reply));
}

void GtkShellServices::write_clipboard_text(const std::string& text, ServiceReply reply) {
  // The clipboard is obtained through a widget, so there has to be a window first.
  if (window_ == nullptr) {
    reply(failure("The clipboard cannot be reached before the window exists"));
    return;
  }
  gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(window_)), text.c_str());
  reply(Json(nullptr));
}

}  // namespace tollimerra
