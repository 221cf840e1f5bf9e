#include "core/utf8.hpp"

namespace tollimerra {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

unsigned char byte_at(std::string_view text, std::size_t index) { return static_cast<unsigned char>(text[index]); }

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// The length of the sequence a lead byte starts and the range its second
// byte must fall in; the range excludes overlong forms, surrogates and
// values past U+10FFFF. A length of zero marks a byte that starts nothing.
struct LeadByte {
  std::size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

LeadByte classify(unsigned char lead) {
  if (lead < 0x80U) return {1, 0, 0};
  if (lead >= 0xC2U && lead <= 0xDFU) return {2, 0x80, 0xBF};
  if (lead == 0xE0U) return {3, 0xA0, 0xBF};
  if (lead == 0xEDU) return {3, 0x80, 0x9F};
  if (lead >= 0xE1U && lead <= 0xEFU) return {3, 0x80, 0xBF};
  if (lead == 0xF0U) return {4, 0x90, 0xBF};
  if (lead >= 0xF1U && lead <= 0xF3U) return {4, 0x80, 0xBF};
  if (lead == 0xF4U) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Decodes the sequence at `index`. When it is not well formed, `length` is
// the maximal prefix that could have begun one (at least one byte) and
// `code_point` is U+FFFD: one replacement stands for that whole prefix.
Decoded decode_at(std::string_view text, std::size_t index) {
  const unsigned char lead = byte_at(text, index);
  const LeadByte shape = classify(lead);
  if (shape.length == 1) return {lead, 1};
  if (shape.length == 0) return {0xFFFD, 1};
  char32_t value = lead & (shape.length == 2 ? 0x1FU : shape.length == 3 ? 0x0FU : 0x07U);
  for (std::size_t offset = 1; offset < shape.length; ++offset) {
    if (index + offset >= text.size()) return {0xFFFD, offset};
    const unsigned char next = byte_at(text, index + offset);
    const bool allowed = offset == 1 ? (next >= shape.second_low && next <= shape.second_high) : is_continuation(next);
    if (!allowed) return {0xFFFD, offset};
    value = (value << 6U) | (next & 0x3FU);
  }
  return {value, shape.length};
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t index = 0;
  while (index < bytes.size()) {
    const Decoded decoded = decode_at(bytes, index);
    const bool replaced = decoded.code_point == 0xFFFD && !bytes.substr(index).starts_with(replacement_character);
    text.append(replaced ? replacement_character : bytes.substr(index, decoded.length));
    index += decoded.length;
  }
  return text;
}

bool is_unicode_whitespace(char32_t code_point) {
  switch (code_point) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return code_point >= 0x2000 && code_point <= 0x200A;
  }
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t index = 0;
  std::size_t piece_start = 0;
  while (index < text.size()) {
    const Decoded decoded = decode_at(text, index);
    if (is_unicode_whitespace(decoded.code_point)) {
      if (index > piece_start) pieces.push_back(text.substr(piece_start, index - piece_start));
      piece_start = index + decoded.length;
    }
    index += decoded.length;
  }
  if (text.size() > piece_start) pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  auto pieces = split_unicode_whitespace(text);
  if (pieces.empty()) return {};
  const auto begin = static_cast<std::size_t>(pieces.front().data() - text.data());
  const auto end = static_cast<std::size_t>(pieces.back().data() + pieces.back().size() - text.data());
  return text.substr(begin, end - begin);
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  while (cut > 0 && is_continuation(byte_at(text, cut))) --cut;
  return text.substr(0, cut);
}

}  // namespace tollimerra
