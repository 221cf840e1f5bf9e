/*
 * Decides whether a request to the loopback server is answered, and makes the token that the
 * decision can depend on. decide() checks the Host first, then the Origin against that Host, and
 * last the token, which page files do not need. The token and port are set at construction and
 * only read afterwards.
 */
#include "shell/serve_access.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <cctype>

namespace tollimerra {
namespace {

bool equal_ignoring_case(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    // std::tolower is undefined for negative values, which a plain char can hold.
    if (std::tolower(static_cast<unsigned char>(left[index])) != std::tolower(static_cast<unsigned char>(right[index])))
      return false;
  }
  return true;
}

}  // namespace

ServeAccess::ServeAccess(std::string token, std::uint16_t port) : token_(std::move(token)), port_(port) {}

bool ServeAccess::own_host(std::string_view host) const {
  // The port is part of the comparison, so "localhost" alone is refused.
  const std::string port = ":" + std::to_string(port_);
  return equal_ignoring_case(host, "127.0.0.1" + port) || equal_ignoring_case(host, "localhost" + port);
}

// The sizes must agree first, because CRYPTO_memcmp reads the token's full length from both sides.
bool ServeAccess::matches_token(std::string_view candidate) const {
  // Compared in constant time, so that answer times tell nothing about it.
  return candidate.size() == token_.size() && CRYPTO_memcmp(candidate.data(), token_.data(), token_.size()) == 0;
}

AccessDecision ServeAccess::decide(const AccessRequest& request, Resource resource) const {
  if (!own_host(request.host)) return AccessDecision::Forbidden;
  if (request.origin && !equal_ignoring_case(*request.origin, "http://" + std::string(request.host))) {
    return AccessDecision::Forbidden;
  }
  if (resource == Resource::PageFile) return AccessDecision::Allow;
  if (request.token_header && matches_token(*request.token_header)) return AccessDecision::Allow;
  return AccessDecision::Forbidden;
}

Result<std::string> make_session_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::array<char, 256> text{};
    ERR_error_string_n(ERR_get_error(), text.data(), text.size());
    return failure("Cannot make a session token: " + std::string(text.data()));
  }
  static constexpr std::string_view digits = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    // The high half goes first: 0xa7 becomes "a7", and 32 bytes make 64 characters.
    token.push_back(digits[byte >> 4U]);
    token.push_back(digits[byte & 0x0fU]);
  }
  return token;
}

}  // namespace tollimerra
