#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tollimerra::testing {

// Deterministic bytes that are not periodic at any buffer size, so that a
// digest over the wrong stretch of them never comes out right by chance.
inline std::string sample_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242U;
  for (char& byte : bytes) {
    state ^= state << 13U;
    state ^= state >> 17U;
    state ^= state << 5U;
    byte = static_cast<char>(state & 0xFFU);
  }
  return bytes;
}

}  // namespace tollimerra::testing
