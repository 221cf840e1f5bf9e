/*
 * Turns one message of the page into a command or a service call and brings the outcome back as
 * JSON text. A command goes to the registry and its outcome is posted to the main thread; other
 * requests go to call_service, which consults the granted list for all but the clipboard. Service
 * results pass through to_page, so both paths end in the same two reply formats.
 */
#include "shell/shell_dispatcher.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace tollimerra {
namespace {

std::string_view service_name(ShellService service) {
  switch (service) {
    case ShellService::Opener:
      return "opener";
    case ShellService::FileDialog:
      return "file dialog";
    case ShellService::Notifications:
      return "notification";
  }
  // Reached only by a value outside the enumeration. Without a default case, a compiler can point
  // out an enumerator added later.
  return "unknown";
}

ServiceReply to_page(PageReply reply) {
  return [reply = std::move(reply)](Result<Json> result) {
    reply(result ? success_reply(*result) : error_reply(result.error().text));
  };
}

}  // namespace

ShellDispatcher::ShellDispatcher(const CommandRegistry& registry, ShellServices& services,
                                 std::vector<ShellService> granted, MainThreadPoster post_to_main)
    : registry_(registry), services_(services), granted_(std::move(granted)), post_to_main_(std::move(post_to_main)) {}

bool ShellDispatcher::grants(ShellService service) const {
  return std::ranges::find(granted_, service) != granted_.end();
}

void ShellDispatcher::handle(std::string_view message, PageReply reply) const {
  auto request = parse_shell_request(message);
  if (!request) {
    reply(error_reply(request.error().text));
    return;
  }
  if (auto* invoke = std::get_if<InvokeRequest>(&*request)) {
    // The registry may answer on a worker thread; the page is only ever
    // answered from the main thread.
    auto shared_reply = std::make_shared<PageReply>(std::move(reply));
    // The callback takes copies of the poster and the shared reply instead of this, so it does not
    // need the dispatcher when the command ends.
    registry_.invoke(invoke->command, invoke->arguments, [post = post_to_main_, shared_reply](Outcome outcome) {
      std::string text = outcome ? success_reply(*outcome) : error_reply(outcome.error().message);
      // The closure is mutable so that the text can be moved out rather than copied, which suits a
      // single run.
      post([shared_reply, text = std::move(text)]() mutable { (*shared_reply)(std::move(text)); });
    });
    return;
  }
  call_service(*request, std::move(reply));
}

void ShellDispatcher::call_service(const ShellRequest& request, PageReply reply) const {
  // Holds reply by reference, so it must run before reply is moved away; each branch that needs a
  // grant checks it first.
  auto refuse = [&](ShellService service) {
    reply(error_reply("The window shell does not grant the " + std::string(service_name(service)) + " service"));
  };
  // An InvokeRequest matches no branch and would get no answer, so handle takes commands out
  // beforehand. A new alternative of ShellRequest needs its own branch here for the same reason.
  std::visit(
      [&](const auto& call) {
        using Call = std::decay_t<decltype(call)>;
        if constexpr (std::is_same_v<Call, OpenFileRequest>) {
          if (!grants(ShellService::FileDialog)) return refuse(ShellService::FileDialog);
          services_.open_file(call.filter, to_page(std::move(reply)));
        } else if constexpr (std::is_same_v<Call, NotificationPermissionQuery>) {
          if (!grants(ShellService::Notifications)) return refuse(ShellService::Notifications);
          services_.notification_permission(to_page(std::move(reply)));
        } else if constexpr (std::is_same_v<Call, NotificationPermissionRequest>) {
          if (!grants(ShellService::Notifications)) return refuse(ShellService::Notifications);
          services_.request_notification_permission(to_page(std::move(reply)));
        } else if constexpr (std::is_same_v<Call, ShowNotificationRequest>) {
          if (!grants(ShellService::Notifications)) return refuse(ShellService::Notifications);
          services_.show_notification(call.title, call.body, to_page(std::move(reply)));
        } else if constexpr (std::is_same_v<Call, RevealRequest>) {
          if (!grants(ShellService::Opener)) return refuse(ShellService::Opener);
          services_.reveal(call.path, to_page(std::move(reply)));
        } else if constexpr (std::is_same_v<Call, ClipboardWriteRequest>) {
          // The clipboard belongs to the web view itself, not to a service.
          services_.write_clipboard_text(call.text, to_page(std::move(reply)));
        }
      },
      request);
}

}  // namespace tollimerra
