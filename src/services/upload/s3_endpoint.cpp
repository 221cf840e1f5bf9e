/*
 * Checks the two parts of an upload address that decide where requests go: the bucket name, and
 * whether a host is this machine. Both work on the text alone and look nothing up. The loopback
 * test first strips the port, then tries the fixed names, names under ".localhost" and last a
 * numeric IPv4 address.
 */
#include "services/upload/s3_endpoint.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <string>

namespace tollimerra::s3 {
namespace {

bool is_bucket_character(char character) {
  return (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9') || character == '.' ||
         character == '-';
}

bool is_letter_or_digit(char character) {
  return (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9');
}

// Splits "host[:port]"; nothing when the port is not all digits.
std::optional<std::string_view> host_of(std::string_view host_and_port) {
  std::string_view host = host_and_port;
  std::string_view port;
  // An IPv6 address has colons of its own, so its port is looked for only after the bracket:
  // "[::1]:9000" gives "[::1]" and ":9000".
  if (host_and_port.starts_with('[')) {
    const std::size_t close = host_and_port.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host_and_port.substr(0, close + 1);
    port = host_and_port.substr(close + 1);
  } else if (const std::size_t colon = host_and_port.find(':'); colon != std::string_view::npos) {
    host = host_and_port.substr(0, colon);
    port = host_and_port.substr(colon);
  }
  if (!port.empty()) {
    // Refuses "localhost:" with no digits, and text other than a port after the bracket.
    if (port.front() != ':' || port.size() == 1) return std::nullopt;
    if (!std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  }
  return host;
}

bool is_ascii_lower_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

}  // namespace

Status check_bucket_name(std::string_view bucket) {
  // The length is tested first, so front() and back() are not reached for an empty name.
  const bool valid = bucket.size() >= 3 && bucket.size() <= 63 &&
                     std::all_of(bucket.begin(), bucket.end(), is_bucket_character) &&
                     is_letter_or_digit(bucket.front()) && is_letter_or_digit(bucket.back());
  if (valid) return {};
  // The name is cut and cleaned for the message: "My_Bucket" is shown as "?y_?ucket".
  std::string shown(bucket.substr(0, 80));
  std::replace_if(
      shown.begin(), shown.end(), [](char c) { return !is_bucket_character(c) && c != '_'; }, '?');
  return failure("The notary service named an invalid upload bucket: \"" + shown + "\"");
}

bool is_loopback_host(std::string_view host_and_port) {
  const auto host = host_of(host_and_port);
  if (!host) return false;
  if (*host == "localhost" || *host == "[::1]") return true;
  // The suffix is 10 characters; what stands before it must be a plain, non-empty name, so
  // ".localhost" alone is refused.
  if (host->ends_with(".localhost")) return is_ascii_lower_name(host->substr(0, host->size() - 10));
  // Four decimal parts only: inet_pton refuses short and octal forms.
  in_addr address{};
  const std::string text(*host);
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24U) == 127U;
}

}  // namespace tollimerra::s3
