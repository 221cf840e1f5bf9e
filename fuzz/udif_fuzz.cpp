// The disk-image (UDIF) trailer reader on arbitrary file contents.
#include <cstdint>

#include "services/stapling/udif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tollimerra::stapling;
  const MemorySource file(Bytes(data, data + size));
  auto layout = read_disk_image_layout(file);
  if (!layout) return 0;
  // What the reader answers lies inside the file: the trailer at its end, the
  // signature before it.
  if (layout->trailer.size() != koly_trailer_size || layout->trailer_offset + koly_trailer_size != size) {
    __builtin_trap();
  }
  if (layout->signature_offset > layout->trailer_offset ||
      layout->signature_length > layout->trailer_offset - layout->signature_offset) {
    __builtin_trap();
  }
  const Bytes rewritten = trailer_with_signature_length(*layout, layout->signature_length + 1);
  if (rewritten.size() != koly_trailer_size) __builtin_trap();
  return 0;
}
