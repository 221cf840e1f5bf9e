#pragma once

#include <functional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/shell_request.hpp"

namespace tollimerra {

// The services a window shell registers for its page, in the order the
// application registers them.
enum class ShellService { Opener, FileDialog, Notifications };

// Answers one service call exactly once, on the main thread.
using ServiceReply = std::function<void(Result<Json>)>;

// What the operating system does for the page. Every call is made on the
// main thread and must not block it; its reply comes later, also on the main
// thread.
class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // The chosen absolute path as a JSON string, or JSON null when cancelled.
  virtual void open_file(const FileFilter& filter, ServiceReply reply) = 0;
  // JSON true when notifications can be shown, else false.
  virtual void notification_permission(ServiceReply reply) = 0;
  // The permission state as a JSON string ("granted" when permitted).
  virtual void request_notification_permission(ServiceReply reply) = 0;
  virtual void show_notification(const std::string& title, const std::string& body, ServiceReply reply) = 0;
  // Shows the item selected in its folder in the file manager.
  virtual void reveal(const std::string& path, ServiceReply reply) = 0;
  virtual void write_clipboard_text(const std::string& text, ServiceReply reply) = 0;
};

}  // namespace tollimerra
