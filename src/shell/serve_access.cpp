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
    if (std::tolower(static_cast<unsigned char>(left[index])) != std::tolower(static_cast<unsigned char>(right[index])))
      return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

ServeAccess::ServeAccess(std::string token, std::uint16_t port) : token_(std::move(token)), port_(port) {}

bool ServeAccess::own_host(std::string_view host) const {
  const std::string port = ":" + std::to_string(port_);
  return equal_ignoring_case(host, "127.0.0.1" + port) || equal_ignoring_case(host, "localhost" + port);
}

bool ServeAccess::matches_token(std::string_view candidate) const {
  // Compared in constant time, so that answer times tell nothing about it.
  return candidate.size() == token_.size() && CRYPTO_memcmp(candidate.data(), token_.data(), token_.size()) == 0;
}

AccessDecision ServeAccess::decide(const AccessRequest& request) const {
  if (!own_host(request.host)) return AccessDecision::Forbidden;
  if (request.origin && !equal_ignoring_case(*request.origin, "http://" + std::string(request.host))) {
    return AccessDecision::Forbidden;
  }
  if (request.cookies) {
    auto session = cookie_value(*request.cookies, cookie_name);
    if (session && matches_token(*session)) return AccessDecision::Allow;
  }
  if (request.token_header && matches_token(*request.token_header)) return AccessDecision::Allow;
  if (request.token_query && matches_token(*request.token_query)) return AccessDecision::AllowAndSetCookie;
  return AccessDecision::Forbidden;
}

std::string ServeAccess::session_cookie() const {
  return std::string(cookie_name) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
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
    token.push_back(digits[byte >> 4U]);
    token.push_back(digits[byte & 0x0fU]);
  }
  return token;
}

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    std::size_t end = header.find(';');
    std::string_view pair = trim(header.substr(0, end));
    std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && trim(pair.substr(0, equals)) == name) {
      return trim(pair.substr(equals + 1));
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace tollimerra
