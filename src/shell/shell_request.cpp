/*
 * Converts between the page's JSON text and the typed requests and replies of the window shell.
 * parse_shell_request accepts only an object, picks the request type by its "kind" and checks the
 * members that type needs, stopping at the first one that is wrong. The reply builders do the
 * reverse for results and errors, and their output stays valid JSON even for text that is not
 * valid UTF-8.
 */
#include "shell/shell_request.hpp"

#include "core/bounded_json.hpp"

namespace tollimerra {
namespace {

constexpr std::string_view malformed = "The window shell received a malformed request: ";

// A missing member and one of another type give the same error, while an empty string is accepted.
Result<std::string> string_member(const nlohmann::json& message, const char* key) {
  auto found = message.find(key);
  if (found == message.end() || !found->is_string()) {
    return failure(std::string(malformed) + "\"" + key + "\" must be a string");
  }
  return found->get<std::string>();
}

// One extension that is not a string refuses the whole filter; an empty array passes and leaves
// the list of extensions empty.
Result<FileFilter> file_filter(const nlohmann::json& message) {
  auto found = message.find("filter");
  if (found == message.end() || !found->is_object()) {
    return failure(std::string(malformed) + "\"filter\" must be an object");
  }
  auto name = string_member(*found, "name");
  if (!name) return failure(name.error());
  auto extensions = found->find("extensions");
  if (extensions == found->end() || !extensions->is_array()) {
    return failure(std::string(malformed) + "\"extensions\" must be an array of strings");
  }
  FileFilter filter{*name, {}};
  for (const auto& extension : *extensions) {
    if (!extension.is_string()) return failure(std::string(malformed) + "\"extensions\" must be an array of strings");
    filter.extensions.push_back(extension.get<std::string>());
  }
  return filter;
}

}  // namespace

Result<ShellRequest> parse_shell_request(std::string_view text) {
  auto parsed = bounded_json::parse(text, bounded_json::RepeatedMembers::KeepLast);
  // Only a TooLarge error keeps the parser's own error. Broken JSON and valid JSON such as [1]
  // both end as "not a JSON object" below.
  if (!parsed && parsed.error().kind == ErrorKind::TooLarge) return failure(std::string(malformed), parsed.error());
  if (!parsed || !parsed->is_object()) return failure(std::string(malformed) + "not a JSON object");
  nlohmann::json& message = *parsed;
  auto kind = string_member(message, "kind");
  if (!kind) return failure(kind.error());

  if (*kind == "invoke") {
    auto command = string_member(message, "command");
    if (!command) return failure(command.error());
    // The arguments may be any JSON value, as their shape is not checked here; when "args" is
    // absent the command receives JSON null.
    auto arguments = message.find("args");
    return InvokeRequest{*command, arguments == message.end() ? nlohmann::json() : std::move(*arguments)};
  }
  if (*kind == "open_file") {
    auto filter = file_filter(message);
    if (!filter) return failure(filter.error());
    return OpenFileRequest{std::move(*filter)};
  }
  if (*kind == "notification_permission") return NotificationPermissionQuery{};
  if (*kind == "notification_request") return NotificationPermissionRequest{};
  if (*kind == "notification_show") {
    auto title = string_member(message, "title");
    if (!title) return failure(title.error());
    auto body = string_member(message, "body");
    if (!body) return failure(body.error());
    return ShowNotificationRequest{std::move(*title), std::move(*body)};
  }
  if (*kind == "reveal") {
    auto path = string_member(message, "path");
    if (!path) return failure(path.error());
    if (path->find('\0') != std::string::npos)
      return failure(std::string(malformed) + "\"path\" contains a NUL character");
    return RevealRequest{std::move(*path)};
  }
  if (*kind == "clipboard_write") {
    auto clip = string_member(message, "text");
    if (!clip) return failure(clip.error());
    return ClipboardWriteRequest{std::move(*clip)};
  }
  return failure("The window shell offers no service named " + *kind);
}

std::string success_reply(const Json& value) {
  Json reply = Json::object();
  reply["ok"] = value;
  // By default dump throws on invalid UTF-8; the replace handler puts U+FFFD in place of the bad
  // bytes, so a reply can still be sent.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string error_reply(std::string_view message) {
  Json reply = Json::object();
  reply["error"] = message;
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tollimerra
