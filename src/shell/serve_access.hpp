#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tollimerra {

// What the loopback server knows of one request before it answers.
struct AccessRequest {
  std::string_view host;                   // the Host header
  std::optional<std::string_view> origin;  // the Origin header, when sent
  std::optional<std::string_view> token_header;
};

// What a request asks for: the page's own files carry nothing secret, the
// command interface does.
enum class Resource { PageFile, CommandInterface };

enum class AccessDecision { Allow, Forbidden };

// Guards `tollimerra serve`: every request must name the server's own
// loopback address as Host (so a rebound DNS name cannot reach it) and a
// cross-site page's Origin is refused. The command interface also needs the
// per-start token in a header. The page keeps the token itself, in storage
// of its own origin (which includes the port): a cookie would go to every
// port of the host, so another listener on loopback, or a second instance,
// would receive or replace it.
class ServeAccess {
 public:
  ServeAccess(std::string token, std::uint16_t port);

  [[nodiscard]] AccessDecision decide(const AccessRequest& request, Resource resource) const;

  [[nodiscard]] const std::string& token() const { return token_; }

  static constexpr std::string_view token_header_name = "X-Tollimerra-Token";

 private:
  [[nodiscard]] bool own_host(std::string_view host) const;
  [[nodiscard]] bool matches_token(std::string_view candidate) const;

  std::string token_;
  std::uint16_t port_;
};

// 256 random bits from the system's cryptographic generator, as hex.
[[nodiscard]] Result<std::string> make_session_token();

}  // namespace tollimerra
