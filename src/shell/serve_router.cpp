/*
 * Answers the requests of the local web page. handle() asks the access guard first, then picks a
 * route by method and path, and adds the common headers to whatever that route returns. GET and
 * HEAD lead to the event stream or an embedded file; POST leads to commands, revealing a path,
 * telling a path's kind, or uploads. Routes with a JSON body read it through json_object_body(),
 * and failures become plain text with a status chosen from their kind.
 */
#include "shell/serve_router.hpp"

#include <charconv>
#include <filesystem>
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

constexpr int status_payload_too_large = 413;

constexpr std::string_view upload_prefix = "/api/upload/";
constexpr std::string_view plain_text = "text/plain; charset=utf-8";
constexpr std::string_view json_type = "application/json";

// The same policy the document states for itself, also sent as a header so
// that it holds for every file.
constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Some of these texts repeat the request path; the plain text type keeps a browser from reading it
// as markup.
WebResponse text_response(int status, std::string text) {
  return WebResponse{.status = status, .content_type = std::string(plain_text), .body = std::move(text)};
}

// Strings in a result may hold invalid UTF-8, such as odd file names; replacing it keeps dump()
// from throwing.
WebResponse json_response(const Json& value) {
  return WebResponse{.status = status_ok,
                     .content_type = std::string(json_type),
                     .body = value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// The switch has no default, so a compiler can warn about a kind without a case; until one is
// added, such a kind answers 422.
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

// Success guarantees an object, so callers can use find() on it directly. Broken JSON and valid
// JSON of another type, such as [1], get the same message; only a body over the parser's limits
// keeps the parser's reason.
Result<nlohmann::json> json_object_body(const WebRequest& request) {
  auto body = bounded_json::parse(request.body, bounded_json::RepeatedMembers::KeepLast);
  if (!body && body.error().kind == ErrorKind::TooLarge) return failure("The request body: ", body.error());
  if (!body || !body->is_object()) return failure("The request body must be one JSON object");
  return body;
}

// Kinds without a case of their own count as a request that was understood but could not be
// carried out.
int status_for(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound:
      return status_not_found;
    case ErrorKind::TooLarge:
      return status_payload_too_large;
    case ErrorKind::Refused:
    case ErrorKind::Usage:
      return status_bad_request;
    default:
      return status_unprocessable;
  }
}

// A count of bytes given as decimal digits, nothing else.
std::optional<std::uint64_t> byte_count(std::string_view text) {
  // from_chars takes no leading space or plus sign, and for an unsigned type no minus either.
  // Comparing `end` refuses "12x", where it stops after the 2, and a number beyond 64 bits sets
  // `error`.
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A missing member and one of another type look the same to the caller.
std::optional<std::string> string_member(const nlohmann::json& body, const char* name) {
  auto member = body.find(name);
  if (member == body.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

}  // namespace

// `events` and `uploads` may be null; their routes then answer 404.
ServeRouter::ServeRouter(const CommandRegistry& registry, const ServeAccess& access,
                         std::span<const EmbeddedAsset> assets, RevealFunction reveal,
                         std::shared_ptr<ProgressBroadcast> events, UploadArea* uploads)
    : registry_(registry),
      access_(access),
      assets_(assets),
      reveal_(std::move(reveal)),
      events_(std::move(events)),
      uploads_(uploads) {}

WebResponse ServeRouter::handle(const WebRequest& request) const {
  // A request that only reads never reaches a command: GET /api/invoke is looked up as a page
  // path, like any other route of the page.
  const bool reading = request.method == "GET" || request.method == "HEAD";
  // The event stream carries what commands do, so it takes the token like
  // the command routes; only the page's own files are served without it.
  const bool event_stream = reading && request.path == "/api/events";
  // A missing Host becomes empty text, which the guard refuses. Every method other than GET and
  // HEAD counts as the command interface, so an unsupported one without the token gets 403, not
  // 405.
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
  } else if (request.path == "/api/path-kind") {
    response = path_kind(request);
  } else if (request.path.starts_with(upload_prefix)) {
    response = upload(request);
  } else {
    response = text_response(status_not_found, "No such endpoint: " + request.path);
  }
  // These are appended, so the policy header that asset() sets stays in place.
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  return response;
}

WebResponse ServeRouter::events() const {
  if (!events_) return text_response(status_not_found, "No such file: /api/events");
  // Subscribed now, so that nothing published after this answer was chosen is missed.
  WebResponse response{.status = status_ok, .content_type = "text/event-stream"};
  // The lambda owns the subscription, while the broadcast holds it weakly, so destroying the
  // stream function also ends the listening. Events published before the stream starts running
  // wait in the queue.
  response.stream = [subscription = events_->subscribe()](const StreamWrite& write) {
    // A line beginning with a colon is a comment in an event stream, and the empty line ends the
    // block. This first write gives the page something before any event happens.
    if (!write(": listening\n\n")) return;
    for (;;) {
      // Without an event this returns after the keep-alive interval, so a closed page is noticed
      // even when no command runs. The event text is JSON without line breaks, so it fits in one
      // "data:" line.
      const auto event = subscription->next(keep_alive_interval);
      // The comment between events finds out that a page has gone.
      if (!write(event ? "data: " + *event + "\n\n" : std::string(": keep-alive\n\n"))) return;
    }
  };
  return response;
}

// Only a missing file below the bundle folder, or a bundle without its document, ends in 404 here;
// other unknown paths receive the document.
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
  // Missing "args" reach the command as JSON null, the same as an explicit null.
  const nlohmann::json absent;
  auto arguments = body->find("args");
  // The arguments are read out of `body`, so the wipe has to come after this call.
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
  // There is nothing to return on success, so the body is the JSON text null.
  return json_response(Json(nullptr));
}

WebResponse ServeRouter::path_kind(const WebRequest& request) {
  auto body = json_object_body(request);
  if (!body) return text_response(status_bad_request, body.error().text);
  const auto path = string_member(*body, "path");
  if (!path || path->find('\0') != std::string::npos) {
    return text_response(status_bad_request, "The request must name the path as a string");
  }
  std::error_code error;
  // This overload reports errors without throwing. `error` need not be read: a missing path has
  // its own type, and a failure such as a denied folder yields a type that stays "other". Symbolic
  // links are followed, so a link to a folder is a "folder".
  const auto status = std::filesystem::status(*path, error);
  std::string kind = "other";
  if (status.type() == std::filesystem::file_type::not_found) {
    kind = "missing";
  } else if (status.type() == std::filesystem::file_type::regular) {
    kind = "file";
  } else if (status.type() == std::filesystem::file_type::directory) {
    kind = "folder";
  }
  return json_response(Json{{"kind", kind}});
}

WebResponse ServeRouter::upload(const WebRequest& request) const {
  if (uploads_ == nullptr) return text_response(status_not_found, "No such endpoint: " + request.path);
  // handle() has already matched the prefix, so substr() cannot start past the end.
  const std::string_view action = std::string_view(request.path).substr(upload_prefix.size());
  // A piece is handled before any JSON parsing because its body is the file's raw bytes; its
  // upload and offset come from the query instead.
  if (action == "piece") {
    const auto upload = request.query_value("upload");
    // A missing offset turns into empty text, which byte_count() refuses, so it is never taken for
    // 0.
    const auto offset = byte_count(request.query_value("offset").value_or(""));
    if (!upload || !offset) return text_response(status_bad_request, "A piece must name its upload and its offset");
    auto received = uploads_->append(std::string(*upload), *offset, request.body);
    if (!received) return text_response(status_for(received.error().kind), received.error().text);
    return json_response(Json{{"received", *received}});
  }
  auto body = json_object_body(request);
  if (!body) return text_response(status_bad_request, body.error().text);
  if (action == "start") {
    const auto name = string_member(*body, "name");
    auto size = body->find("size");
    // A size of -1 or 1.5 is not stored as an unsigned number and is refused here, before it is
    // converted.
    if (!name || size == body->end() || !size->is_number_unsigned()) {
      return text_response(status_bad_request, "The request must give the file's name and its size in bytes");
    }
    auto started = uploads_->begin(*name, size->get<std::uint64_t>());
    if (!started) return text_response(status_for(started.error().kind), started.error().text);
    // The page sends this value back as "upload" with each piece and with the closing finish or
    // discard.
    return json_response(Json{{"upload", *started}});
  }
  // The actions below share this check, so an unknown action that names no upload gets 400 and
  // reaches the final 404 only when it names one.
  const auto upload = string_member(*body, "upload");
  if (!upload) return text_response(status_bad_request, "The request must name the upload as a string");
  if (action == "finish") {
    auto path = uploads_->finish(*upload);
    if (!path) return text_response(status_for(path.error().kind), path.error().text);
    return json_response(Json{{"path", path->string()}});
  }
  if (action == "discard") {
    // Nothing about the discarding is reported; the answer is null in every case.
    uploads_->discard(*upload);
    return json_response(Json(nullptr));
  }
  return text_response(status_not_found, "No such endpoint: " + request.path);
}

}  // namespace tollimerra
