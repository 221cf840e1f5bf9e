#include "shell/serve_router.hpp"

#include <utility>

namespace tollimerra {
namespace {

constexpr int status_ok = 200;
constexpr int status_see_other = 303;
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
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded() || !body.is_object()) return failure("The request body must be one JSON object");
  return body;
}

}  // namespace

ServeRouter::ServeRouter(const CommandRegistry& registry, const ServeAccess& access,
                         std::span<const EmbeddedAsset> assets, RevealFunction reveal,
                         std::shared_ptr<ProgressBroadcast> events)
    : registry_(registry), access_(access), assets_(assets), reveal_(std::move(reveal)), events_(std::move(events)) {}

WebResponse ServeRouter::handle(const WebRequest& request) const {
  const AccessDecision decision = access_.decide(AccessRequest{
      .host = request.header("Host").value_or(""),
      .origin = request.header("Origin"),
      .cookies = request.header("Cookie"),
      .token_header = request.header(ServeAccess::token_header_name),
      .token_query = request.query_value("token"),
  });
  if (decision == AccessDecision::Forbidden) {
    return text_response(status_forbidden, "Forbidden: open the address that tollimerra serve printed");
  }
  const bool reading = request.method == "GET" || request.method == "HEAD";
  if (decision == AccessDecision::AllowAndSetCookie && reading) {
    // The token leaves the address bar (and the history) at once; the
    // cookie carries it from now on.
    WebResponse redirect = text_response(status_see_other, "");
    redirect.headers = {{"Location", request.path}, {"Set-Cookie", access_.session_cookie()}};
    return redirect;
  }

  WebResponse response;
  if (reading && request.path == "/api/events") {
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
  if (decision == AccessDecision::AllowAndSetCookie)
    response.headers.emplace_back("Set-Cookie", access_.session_cookie());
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
  if (!body) return text_response(status_bad_request, body.error());
  auto command = body->find("command");
  if (command == body->end() || !command->is_string()) {
    return text_response(status_bad_request, "The request must name the command as a string");
  }
  auto arguments = body->find("args");
  Outcome outcome =
      registry_.invoke_and_wait(command->get<std::string>(), arguments == body->end() ? nlohmann::json() : *arguments);
  if (outcome) return json_response(*outcome);
  return text_response(status_for(outcome.error().kind), std::move(outcome.error().message));
}

WebResponse ServeRouter::reveal(const WebRequest& request) const {
  auto body = json_object_body(request);
  if (!body) return text_response(status_bad_request, body.error());
  auto path = body->find("path");
  if (path == body->end() || !path->is_string()) {
    return text_response(status_bad_request, "The request must name the path as a string");
  }
  if (auto revealed = reveal_(path->get<std::string>()); !revealed) {
    return text_response(status_unprocessable, revealed.error());
  }
  return json_response(Json(nullptr));
}

}  // namespace tollimerra
