#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/settings.hpp"
#include "platform/http_client.hpp"

namespace tollimerra {

// The text shown for an answer outside 2xx: the label, the status and the
// body with its white space collapsed and its control characters replaced,
// cut to 240 bytes ("..." appended).
[[nodiscard]] std::string format_http_error(std::string_view label, std::uint16_t status, std::string_view body);

// The failure for an answer outside 2xx: kind HttpStatus, the text of
// `format_http_error`, the status and the answer's Retry-After.
[[nodiscard]] Error http_status_error(std::string_view label, const HttpResponse& response);
// The same for an answer outside 2xx told in `text` of the caller's own.
[[nodiscard]] Error http_status_error_with_text(std::string text, const HttpResponse& response);

// A client from `factory` whose total time-out per request is `timeout`,
// limited to `allowed_schemes` and trusting the configured extra
// authorities. Fails with "Failed to create HTTP client: " and the reason.
[[nodiscard]] Result<std::unique_ptr<HttpClient>> client_with_timeout(const HttpClientFactory& factory,
                                                                      std::chrono::milliseconds timeout,
                                                                      const Endpoints& endpoints,
                                                                      std::vector<std::string> allowed_schemes);

// The scheme of `url` ("https", "http" …), lower-cased; empty when the URL has none.
[[nodiscard]] std::string url_scheme(std::string_view url);

// The schemes a client may speak for a configured base URL: its own when it
// is "https" or "http", otherwise "https" only (so nothing else is spoken).
[[nodiscard]] std::vector<std::string> schemes_for_base_url(std::string_view base_url);

}  // namespace tollimerra
