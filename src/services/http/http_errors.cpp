/*
 * Turns HTTP answers into errors and builds clients bound to a time-out and a list of schemes.
 * Both error builders end in http_status_error_with_text, so they differ only in where the text
 * comes from; neither checks the status, so callers decide what counts as a failure. The list from
 * schemes_for_base_url has the form the client builders take.
 */
#include "services/http/http_errors.hpp"

#include <algorithm>
#include <cctype>

#include "core/outside_text.hpp"
#include "core/utf8.hpp"

namespace tollimerra {

// Label "Submit", status 403 and a body of "no", a line break and "access" give "Submit (HTTP
// 403): no access"; an empty or all-blank body leaves out the colon too. The limit applies to the
// body's part, not to the label and status.
std::string format_http_error(std::string_view label, std::uint16_t status, std::string_view body) {
  constexpr std::size_t limit = 240;
  const std::string text = decode_utf8_lossy(body);
  std::string collapsed;
  for (std::string_view piece : split_unicode_whitespace(text)) {
    if (!collapsed.empty()) collapsed += ' ';
    collapsed += piece;
  }
  std::string message(label);
  message += " (HTTP " + std::to_string(status) + ")";
  if (!collapsed.empty()) message += ": " + outside_text(collapsed, limit);
  return message;
}

Error http_status_error(std::string_view label, const HttpResponse& response) {
  return http_status_error_with_text(format_http_error(label, response.status, response.body), response);
}

Error http_status_error_with_text(std::string text, const HttpResponse& response) {
  // A missing Retry-After becomes an empty string, so the field alone does not tell absent from
  // empty.
  return Error{.kind = ErrorKind::HttpStatus,
               .text = std::move(text),
               .http_status = response.status,
               .retry_after = response.header("Retry-After").value_or(std::string())};
}

Result<std::unique_ptr<HttpClient>> client_with_timeout(const HttpClientFactory& factory,
                                                        std::chrono::milliseconds timeout, const Endpoints& endpoints,
                                                        std::vector<std::string> allowed_schemes) {
  HttpClientOptions options{
      .timeout = timeout, .ca_file = endpoints.ca_file, .allowed_schemes = std::move(allowed_schemes)};
  auto client = factory(options);
  if (!client) return failure("Failed to create HTTP client: ", client.error());
  return client;
}

Result<std::unique_ptr<HttpClient>> client_with_timeout(std::chrono::milliseconds timeout, const Endpoints& endpoints,
                                                        std::vector<std::string> allowed_schemes) {
  return client_with_timeout(make_http_client, timeout, endpoints, std::move(allowed_schemes));
}

std::string url_scheme(std::string_view url) {
  auto separator = url.find("://");
  if (separator == std::string_view::npos) return {};
  std::string scheme(url.substr(0, separator));
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

std::vector<std::string> schemes_for_base_url(std::string_view base_url) {
  std::string scheme = url_scheme(base_url);
  if (scheme == "http" || scheme == "https") return {scheme};
  return {"https"};
}

}  // namespace tollimerra
