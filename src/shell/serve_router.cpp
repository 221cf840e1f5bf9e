#include "shell/serve_router.hpp"

#include <utility>

#include "core/bounded_json.hpp"
#include "core/wipe.hpp"

namespace tollimerra {
namespace {

constexpr int status_ok = 200;
constexpr int status_bad_request = 400;
constexpr int status_forbidden = 403;
constexpr int status_not_found = 404;
constexpr int status_method_not_allowed = 405;
constexpr int status_unprocessable = 422;

constexpr std::string_view plain_text = "text/plain; charset=utf-8";
constexpr std::string_view json_type = "application/json";

// The same policy the document states for itself, also sent as a header so
// that it holds for every file.
constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

WebResponse text_response(int status, std::string text) {
  return WebResponse{.status = status, .content_type = std::string(plain_text), .body = std::move(text)};
}

WebResponse json_response(const Json& value) {
  return WebResponse{.status = status_ok,
                     .content_type = std::string(json_type),
                     .body = value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

int status_for(FailureKind kind) {
  switch (kind) {
    case FailureKind::UnknownCommand:
      return status_not_found;
    case FailureKind::InvalidArguments:
      return status_bad_request;
    case FailureKind::CommandFailed:
      return status_unprocessable;
  }
  return status_unprocessable;
}

Result<nlohmann::json> json_object_body(const WebRequest& request) {
  auto body = bounded_json::parse(request.body, bounded_json::RepeatedMembers::KeepLast);
  if (!body && body.error().kind == ErrorKind::TooLarge) return failure("The request body: ", body.error());
  if (!body || !body->is_object()) return failure("The request body must be one JSON object");
  return body;
}

}  // namespace

ServeRouter::ServeRouter(const CommandRegistry& registry, const ServeAccess& access,
                         std::span<const EmbeddedAsset> assets, RevealFunction reveal,
                         std::shared_ptr<ProgressBroadcast> events)
    : registry_(registry), access_(access), assets_(assets), reveal_(std::move(reveal)), events_(std::move(events)) {}

WebResponse ServeRouter::handle(const WebRequest& request) const {
  const bool reading = request.method == "GET" || request.method == "HEAD";
  // The event stream carries what commands do, so it takes the token like
  // the command routes; only the page's own files are served without it.
  const bool event_stream = reading && request.path == "/api/events";
  const AccessDecision decision = access_.decide(
      AccessRequest{
          .host = request.header("Host").value_or(""),
          .origin = request.header("Origin"),
          .token_header = request.header(ServeAccess::token_header_name),
      },
      reading && !event_stream ? Resource::PageFile : Resource::CommandInterface);
  if (decision == AccessDecision::Forbidden) {
    return text_response(status_forbidden, "Forbidden: open the address that tollimerra serve printed");
  }

  WebResponse response;
  if (event_stream) {
    response = events();
  } else if (reading) {
    response = asset(request);
  } else if (request.method != "POST") {
    response = text_response(status_method_not_allowed, "Only GET and POST are answered here");
  } else if (request.path == "/api/invoke") {
    response = invoke(request);
  } else if (request.path == "/api/reveal") {
    response = reveal(request);
  } else {
    response = text_response(status_not_found, "No such endpoint: " + request.path);
  }
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  return response;
}

WebResponse ServeRouter::events() const {
  if (!events_) return text_response(status_not_found, "No such file: /api/events");
  // Subscribed now, so that nothing published after this answer was chosen is missed.
  WebResponse response{.status = status_ok, .content_type = "text/event-stream"};
  response.stream = [subscription = events_->subscribe()](const StreamWrite& write) {
    if (!write(": listening\n\n")) return;
    for (;;) {
      const auto event = subscription->next(keep_alive_interval);
      // The comment between events finds out that a page has gone.
      if (!write(event ? "data: " + *event + "\n\n" : std::string(": keep-alive\n\n"))) return;
    }
  };
  return response;
}

WebResponse ServeRouter::asset(const WebRequest& request) const {
  auto resolved = resolve_asset(assets_, request.path);
  if (!resolved) return text_response(status_not_found, "No such file: " + request.path);
  const auto bytes = resolved->asset->bytes;
  WebResponse response{.status = status_ok,
                       .content_type = content_type_for(resolved->mime_type),
                       .body = std::string(bytes.begin(), bytes.end())};
  response.headers.emplace_back("Content-Security-Policy", std::string(content_security_policy));
  return response;
}

WebResponse ServeRouter::invoke(const WebRequest& request) const {
  auto body = json_object_body(request);
  if (!body) return text_response(status_bad_request, body.error().text);
  auto command = body->find("command");
  if (command == body->end() || !command->is_string()) {
    return text_response(status_bad_request, "The request must name the command as a string");
  }
  const nlohmann::json absent;
  auto arguments = body->find("args");
  Outcome outcome =
      registry_.invoke_and_wait(command->get<std::string>(), arguments == body->end() ? absent : *arguments);
  // The arguments may have carried a private key.
  wipe_strings(*body);
  if (outcome) return json_response(*outcome);
  return text_response(status_for(outcome.error().kind), std::move(outcome.error().message));
}

WebResponse ServeRouter::reveal(const WebRequest& request) const {
  auto body = json_object_body(request);
  if (!body) return text_response(status_bad_request, body.error().text);
  auto path = body->find("path");
  if (path == body->end() || !path->is_string()) {
    return text_response(status_bad_request, "The request must name the path as a string");
  }
  if (path->get_ref<const std::string&>().find('\0') != std::string::npos) {
    return text_response(status_bad_request, "The path must not contain a NUL character");
  }
  if (auto revealed = reveal_(path->get<std::string>()); !revealed) {
    return text_response(status_unprocessable, revealed.error().text);
  }
  return json_response(Json(nullptr));
}

}  // namespace tollimerra
