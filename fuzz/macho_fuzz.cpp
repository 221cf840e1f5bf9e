// The Mach-O reader on arbitrary file contents, thin or universal, and the
// signature it finds in each architecture.
#include <cstdint>

#include "services/stapling/code_signature.hpp"
#include "services/stapling/macho.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tollimerra::stapling;
  const MemorySource file(Bytes(data, data + size));
  if (auto signatures = embedded_signatures(file)) {
    for (const auto& signature : *signatures) {
      // Every signature the reader answers lies inside the file.
      if (signature.offset > size || signature.size > size - signature.offset) __builtin_trap();
      auto bytes = file.read(signature.offset, signature.size);
      if (!bytes) __builtin_trap();
      if (auto blobs = parse_super_blob(*bytes)) (void)code_directory_record_name(*blobs);
    }
  }
  (void)macho_record_names(file);
  return 0;
}
