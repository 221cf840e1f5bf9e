#include "services/credentials/secret_variables.hpp"

#include <algorithm>
#include <array>

namespace tollimerra {
namespace {

// Linux's PATH_MAX, terminating NUL included: no longer path can be opened.
constexpr std::size_t longest_path = 4095;

// Pieces that only key text carries. The base64 ones are aligned as they
// come out of an encoder: "-----BEGIN" at the start of a base64-encoded PEM
// file (a habit of CI secret stores), and the algorithm identifier of a
// P-256 PKCS#8 key (ecPublicKey, prime256v1) at the eighth character of the
// body of every .p8 file, pasted without its marker lines.
constexpr std::array<std::string_view, 4> key_text_pieces = {
    "-----BEGIN",
    "-----END",
    "LS0tLS1CRUdJT",
    "MBMGByqGSM49AgEGCCqGSM49AwEH",
};

}  // namespace

bool looks_like_key_text(std::string_view value) {
  if (value.size() > longest_path) return true;
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; };
  if (std::ranges::any_of(value, control)) return true;
  return std::ranges::any_of(key_text_pieces,
                             [&](std::string_view piece) { return value.find(piece) != std::string_view::npos; });
}

bool looks_like_p12_content(std::string_view value) {
  if (looks_like_key_text(value)) return true;
  // The smallest .p12 file with a key and a certificate is well over a
  // kilobyte, so its base64 is far longer than this; a path this long made
  // of base64 characters alone (no dot, no extension) is not a .p12 file's.
  constexpr std::size_t shortest_base64_p12 = 256;
  const auto base64 = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  };
  return value.size() >= shortest_base64_p12 && std::ranges::all_of(value, base64);
}

}  // namespace tollimerra
