#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "platform/random_access_file.hpp"
#include "services/signing/signing_identity.hpp"

namespace tollimerra::signing {

// One architecture's entry in a universal file's header.
struct UniversalEntry {
  std::uint32_t cpu_type = 0;
  std::uint32_t cpu_subtype = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  // The image starts at a multiple of 2^alignment.
  std::uint32_t alignment = 0;
};

struct UniversalHeader {
  // The 64-bit header form, whose offsets and sizes are 64 bits wide.
  bool wide = false;
  std::vector<UniversalEntry> entries;
};

// The universal header of `file`; nothing when the file is not universal.
// Fails (Malformed) when an entry points outside the file.
[[nodiscard]] Result<std::optional<UniversalHeader>> read_universal_header(const RandomAccessFile& file);

// Gives each entry the size in `sizes` and an offset after the header and
// the entries before it, at the entry's alignment. Fails when an offset
// does not fit the 32-bit header form.
[[nodiscard]] Status place_images(UniversalHeader& header, const std::vector<std::uint64_t>& sizes);

// The header's bytes, as they begin the file.
[[nodiscard]] Bytes universal_header_bytes(const UniversalHeader& header);

}  // namespace tollimerra::signing
