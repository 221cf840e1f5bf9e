#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tollimerra {

// What the loopback server knows of one request before it answers.
struct AccessRequest {
  std::string_view host;                    // the Host header
  std::optional<std::string_view> origin;   // the Origin header, when sent
  std::optional<std::string_view> cookies;  // the Cookie header, when sent
  std::optional<std::string_view> token_header;
  std::optional<std::string_view> token_query;  // the "token" query parameter
};

enum class AccessDecision {
  Allow,
  // The token came in the address: the answer sets the session cookie and
  // sends the browser to the same path without the token.
  AllowAndSetCookie,
  Forbidden,
};

// Guards `tollimerra serve`: every request must name the server's own
// loopback address as Host (so a rebound DNS name cannot reach it), a
// cross-site page's Origin is refused, and the per-start token must come
// along as the session cookie, a header or the address's "token" parameter.
class ServeAccess {
 public:
  ServeAccess(std::string token, std::uint16_t port);

  [[nodiscard]] AccessDecision decide(const AccessRequest& request) const;

  // The Set-Cookie value that carries the token from then on; the page's
  // scripts cannot read it and no other site's request carries it.
  [[nodiscard]] std::string session_cookie() const;

  [[nodiscard]] const std::string& token() const { return token_; }

  static constexpr std::string_view cookie_name = "tollimerra_session";
  static constexpr std::string_view token_header_name = "X-Tollimerra-Token";

 private:
  [[nodiscard]] bool own_host(std::string_view host) const;
  [[nodiscard]] bool matches_token(std::string_view candidate) const;

  std::string token_;
  std::uint16_t port_;
};

// 256 random bits from the system's cryptographic generator, as hex.
[[nodiscard]] Result<std::string> make_session_token();

// The value of one cookie in a Cookie header.
[[nodiscard]] std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name);

}  // namespace tollimerra
