#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tollimerra::fuzz {

// Splits a fuzzer's input into fields at a separator byte, so that one input
// can feed several arguments; missing fields are empty.
class FieldReader {
 public:
  FieldReader(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  std::string_view next() {
    const std::size_t end = rest_.find('\x1f');
    std::string_view field = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    return field;
  }

  // The first byte of the next field as a small number, for choices.
  unsigned choice() {
    std::string_view field = next();
    return field.empty() ? 0U : static_cast<unsigned char>(field.front());
  }

 private:
  std::string_view rest_;
};

}  // namespace tollimerra::fuzz
