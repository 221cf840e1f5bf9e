#include "services/credentials/key_text.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "core/wipe.hpp"

namespace tollimerra {
namespace {

constexpr std::string_view begin_marker = "-----BEGIN ";
constexpr std::string_view end_marker = "-----END ";
constexpr std::string_view marker_close = "-----";
constexpr std::size_t pem_line_width = 64;
// The base64 of the smallest P-256 PKCS#8 key is well over this; shorter
// runs of base64 letters are names, not keys.
constexpr std::size_t shortest_base64_key = 64;

bool is_base64_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/' || c == '=';
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string without_spaces(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (!is_space(c)) kept += c;
  }
  return kept;
}

// A PEM block with the label given and the base64 body re-wrapped.
std::string pem_block(std::string_view label, std::string_view body) {
  std::string pem;
  pem.reserve(body.size() + body.size() / pem_line_width + 2 * label.size() + 40);
  pem.append(begin_marker).append(label).append(marker_close).append("\n");
  for (std::size_t start = 0; start < body.size(); start += pem_line_width) {
    pem.append(body.substr(start, pem_line_width)).append("\n");
  }
  pem.append(end_marker).append(label).append(marker_close).append("\n");
  return pem;
}

// Text that carries PEM markers, on many lines or on one: the first block,
// re-wrapped.
std::optional<std::string> from_pem(std::string_view text) {
  const std::size_t begin = text.find(begin_marker);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t label_start = begin + begin_marker.size();
  const std::size_t label_end = text.find(marker_close, label_start);
  if (label_end == std::string_view::npos) return std::nullopt;
  const std::string_view label = text.substr(label_start, label_end - label_start);
  const std::size_t body_start = label_end + marker_close.size();
  const std::size_t end = text.find(end_marker, body_start);
  if (label.empty() || end == std::string_view::npos) return std::nullopt;
  std::string body = without_spaces(text.substr(body_start, end - body_start));
  WipeOnExit wipe_body(body);
  if (body.empty() || !std::ranges::all_of(body, is_base64_character)) return std::nullopt;
  return pem_block(label, body);
}

// Decodes base64 without line breaks; nothing when it is not base64.
std::optional<std::string> decoded_base64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes(text.size() / 4 * 3 + 1, '\0');
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) {
    wipe(bytes);
    return std::nullopt;
  }
  // The block decoder counts padding as zero bytes; they are not the data's.
  std::size_t size = static_cast<std::size_t>(length);
  for (std::size_t pad = text.size(); pad > 0 && text[pad - 1] == '=' && size > 0; --pad) --size;
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::optional<std::string> pem_key_text(std::string_view value) {
  if (value.find(begin_marker) != std::string_view::npos) return from_pem(value);
  std::string compact = without_spaces(value);
  WipeOnExit wipe_compact(compact);
  if (compact.size() < shortest_base64_key || !std::ranges::all_of(compact, is_base64_character)) return std::nullopt;
  auto bytes = decoded_base64(compact);
  if (!bytes) return std::nullopt;
  WipeOnExit wipe_bytes(*bytes);
  // A whole .p8 file, base64-encoded as CI secret stores keep files.
  if (bytes->find(begin_marker) != std::string::npos) return from_pem(*bytes);
  // The body alone: DER, which begins with a SEQUENCE.
  if (!bytes->empty() && static_cast<unsigned char>(bytes->front()) == 0x30) return pem_block("PRIVATE KEY", compact);
  return std::nullopt;
}

}  // namespace tollimerra
