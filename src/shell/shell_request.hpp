#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tollimerra {

// A filter of the file-open dialog: a display name and extensions without
// dots.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct InvokeRequest {
  std::string command;
  nlohmann::json arguments;
};
struct OpenFileRequest {
  FileFilter filter;
};
struct NotificationPermissionQuery {};
struct NotificationPermissionRequest {};
struct ShowNotificationRequest {
  std::string title;
  std::string body;
};
struct RevealRequest {
  std::string path;
};
struct ClipboardWriteRequest {
  std::string text;
};

// One request of the page to the window shell.
using ShellRequest =
    std::variant<InvokeRequest, OpenFileRequest, NotificationPermissionQuery, NotificationPermissionRequest,
                 ShowNotificationRequest, RevealRequest, ClipboardWriteRequest>;

// Reads the JSON text the page's bridge sends: {"kind": ..., ...}.
[[nodiscard]] Result<ShellRequest> parse_shell_request(std::string_view text);

// The JSON text of the page's reply: {"ok": value} or {"error": text}.
[[nodiscard]] std::string success_reply(const Json& value);
[[nodiscard]] std::string error_reply(std::string_view message);

}  // namespace tollimerra
