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

}  // namespace tollimerra
