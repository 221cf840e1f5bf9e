/*
 * Locates a disk image's code signature from the fixed-size trailer at the end of the file, and
 * rebuilds that trailer for a signature of another length. The layout from the first step carries
 * the whole trailer, which the second copies and patches.
 */
#include "services/stapling/udif.hpp"
#include "services/stapling/unsupported.hpp"

namespace tollimerra::stapling {
namespace {

constexpr std::uint32_t koly_magic = 0x6b6f6c79;  // "koly"
constexpr std::size_t signature_offset_field = 296;
constexpr std::size_t signature_length_field = 304;

}  // namespace

Result<DiskImageLayout> read_disk_image_layout(const ByteSource& file) {
  if (file.size() < koly_trailer_size) return failure(unsupported_file_type());
  DiskImageLayout layout;
  // The size check above keeps this subtraction from wrapping.
  layout.trailer_offset = file.size() - koly_trailer_size;
  auto trailer = file.read(layout.trailer_offset, koly_trailer_size);
  if (!trailer) return failure(trailer.error());
  if (big_endian_32(*trailer, 0) != koly_magic) return failure(unsupported_file_type());
  layout.signature_offset = *big_endian_64(*trailer, signature_offset_field);
  layout.signature_length = *big_endian_64(*trailer, signature_length_field);
  layout.trailer = std::move(*trailer);
  // Tested before the position, so an image without a signature counts as unsigned whatever its
  // offset field holds.
  if (layout.signature_length == 0) return failure("not signed");
  // The signature is the last thing before the trailer; the stapled one is
  // written in its place, so anything else there would be lost.
  if (layout.signature_offset > layout.trailer_offset ||
      layout.signature_offset + layout.signature_length != layout.trailer_offset) {
    // With the trailer at 9488 and the signature at 9000, only a length of 488 gets past this.
    return failure("damaged disk image");
  }
  return layout;
}

Bytes trailer_with_signature_length(const DiskImageLayout& layout, std::uint64_t length) {
  Bytes trailer = layout.trailer;
  store_big_endian_64(trailer, signature_length_field, length);
  return trailer;
}

}  // namespace tollimerra::stapling
