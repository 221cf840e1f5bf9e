#include "core/utf8.hpp"

#include <cstdint>
#include <optional>

namespace tollimerra {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

std::uint8_t byte_at(std::string_view bytes, std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); }

// The number of bytes of the well-formed sequence starting at `index`, or
// the length of the maximal subpart to replace when it is ill-formed.
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence sequence_at(std::string_view bytes, std::size_t index) {
  const std::uint8_t lead = byte_at(bytes, index);
  if (lead < 0x80) return {1, true};

  std::size_t continuation_count = 0;
  // The first continuation byte has a narrower range after some lead bytes;
  // this is what rules out overlong forms, surrogates and values past U+10FFFF.
  std::uint8_t first_low = 0x80;
  std::uint8_t first_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation_count = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation_count = 2;
    if (lead == 0xE0) first_low = 0xA0;
    if (lead == 0xED) first_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation_count = 3;
    if (lead == 0xF0) first_low = 0x90;
    if (lead == 0xF4) first_high = 0x8F;
  } else {
    return {1, false};
  }

  std::size_t length = 1;
  for (std::size_t position = 0; position < continuation_count; ++position) {
    if (index + length >= bytes.size()) return {length, false};
    const std::uint8_t next = byte_at(bytes, index + length);
    const std::uint8_t low = position == 0 ? first_low : std::uint8_t{0x80};
    const std::uint8_t high = position == 0 ? first_high : std::uint8_t{0xBF};
    if (next < low || next > high) return {length, false};
    ++length;
  }
  return {length, true};
}

struct CodePoint {
  char32_t value;
  std::size_t length;
};

std::optional<CodePoint> first_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const Sequence sequence = sequence_at(text, 0);
  if (!sequence.valid) return std::nullopt;
  const std::uint8_t lead = byte_at(text, 0);
  char32_t value = 0;
  switch (sequence.length) {
    case 1:
      value = lead;
      break;
    case 2:
      value = lead & 0x1FU;
      break;
    case 3:
      value = lead & 0x0FU;
      break;
    default:
      value = lead & 0x07U;
      break;
  }
  for (std::size_t index = 1; index < sequence.length; ++index) {
    value = (value << 6U) | (byte_at(text, index) & 0x3FU);
  }
  return CodePoint{value, sequence.length};
}

std::optional<CodePoint> last_code_point(std::string_view text) {
  // A sequence is at most four bytes long; find where the last one starts.
  std::size_t start = text.size();
  while (start > 0 && text.size() - start < 4) {
    --start;
    if ((byte_at(text, start) & 0xC0U) != 0x80U) break;
  }
  auto code_point = first_code_point(text.substr(start));
  if (!code_point || start + code_point->length != text.size()) return std::nullopt;
  return code_point;
}

bool is_unicode_whitespace(char32_t value) {
  return (value >= 0x09 && value <= 0x0D) || value == 0x20 || value == 0x85 || value == 0xA0 || value == 0x1680 ||
         (value >= 0x2000 && value <= 0x200A) || value == 0x2028 || value == 0x2029 || value == 0x202F ||
         value == 0x205F || value == 0x3000;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t index = 0;
  while (index < bytes.size()) {
    // Tool output is mostly ASCII: copy such runs whole.
    std::size_t run_end = index;
    while (run_end < bytes.size() && byte_at(bytes, run_end) < 0x80) ++run_end;
    if (run_end > index) {
      text.append(bytes.substr(index, run_end - index));
      index = run_end;
      continue;
    }
    const Sequence sequence = sequence_at(bytes, index);
    if (sequence.valid) {
      text.append(bytes.substr(index, sequence.length));
    } else {
      text.append(replacement_character);
    }
    index += sequence.length;
  }
  return text;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (auto code_point = first_code_point(text)) {
    if (!is_unicode_whitespace(code_point->value)) break;
    text.remove_prefix(code_point->length);
  }
  while (auto code_point = last_code_point(text)) {
    if (!is_unicode_whitespace(code_point->value)) break;
    text.remove_suffix(code_point->length);
  }
  return text;
}

}  // namespace tollimerra
