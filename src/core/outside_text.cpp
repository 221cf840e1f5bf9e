#include "core/outside_text.hpp"

#include "core/utf8.hpp"

namespace tollimerra {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// C0 controls but line feed and tab, DEL, and the C1 controls (U+0080 to
// U+009F, two bytes in UTF-8), which some terminals also obey.
std::size_t control_length(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) return 1;
  if (byte == 0xc2 && at + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[at + 1]);
    if (next >= 0x80 && next <= 0x9f) return 2;
  }
  return 0;
}

}  // namespace

std::string outside_text(std::string_view bytes, std::size_t limit) {
  // Only the start is looked at: decoding a megabyte to keep four kilobytes
  // would be waste. Four bytes per character at most, so twice the limit
  // is plenty even after replacements.
  const std::string decoded = decode_utf8_lossy(bytes.substr(0, limit * 2));
  std::string clean;
  clean.reserve(decoded.size());
  for (std::size_t at = 0; at < decoded.size();) {
    if (std::size_t length = control_length(decoded, at); length > 0) {
      clean += replacement;
      at += length;
    } else {
      clean += decoded[at];
      ++at;
    }
  }
  if (clean.size() <= limit && bytes.size() <= limit * 2) return clean;
  std::string cut(utf8_prefix(clean, limit));
  cut += "...";
  return cut;
}

}  // namespace tollimerra
