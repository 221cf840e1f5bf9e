#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/task_runner.hpp"
#include "shell/shell_services.hpp"

namespace tollimerra {

// The page's services on a GTK desktop: GTK's file chooser and clipboard on
// the main thread; the notification service and the file manager, which
// are reached over D-Bus and may be slow, on the task runner.
class GtkShellServices final : public ShellServices {
 public:
  GtkShellServices(std::string application_name, TaskRunner& runner);

  // The window that dialogs belong to; set once it exists.
  void set_window(GtkWindow* window) { window_ = window; }

  void open_file(const FileFilter& filter, ServiceReply reply) override;
  void notification_permission(ServiceReply reply) override;
  void request_notification_permission(ServiceReply reply) override;
  void show_notification(const std::string& title, const std::string& body, ServiceReply reply) override;
  void reveal(const std::string& path, ServiceReply reply) override;
  void write_clipboard_text(const std::string& text, ServiceReply reply) override;

 private:
  // Runs `work` off the main thread and replies on the main thread.
  void run_blocking(std::function<Result<Json>()> work, ServiceReply reply);

  std::string application_name_;
  TaskRunner& runner_;
  GtkWindow* window_ = nullptr;
};

}  // namespace tollimerra
