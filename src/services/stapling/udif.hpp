#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "services/stapling/byte_source.hpp"

namespace tollimerra::stapling {

inline constexpr std::uint64_t koly_trailer_size = 512;

// What the stapler needs of a disk image: its trailer (the last 512 bytes,
// kept whole so that it can be written back with one field changed) and
// where the code signature lies.
struct DiskImageLayout {
  Bytes trailer;
  std::uint64_t trailer_offset = 0;
  std::uint64_t signature_offset = 0;
  std::uint64_t signature_length = 0;
};

// Fails with "unsupported file type" when the file does not end in a koly
// trailer, "not signed" when the trailer names no code signature, and
// "damaged disk image" when the signature does not end where the trailer
// begins.
[[nodiscard]] Result<DiskImageLayout> read_disk_image_layout(const ByteSource& file);

// The trailer with its code signature length replaced.
[[nodiscard]] Bytes trailer_with_signature_length(const DiskImageLayout& layout, std::uint64_t length);

}  // namespace tollimerra::stapling
